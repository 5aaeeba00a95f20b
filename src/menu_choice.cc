/*
 * Applies a menu choice to the script's live item objects, reading and writing them through N-API.
 * ApplyChoice starts a depth-first search in Find, which hands the first match to Toggle so that
 * its check is updated in place. A failure in the search comes back as null, possibly with an
 * exception still pending, so the helpers leave exceptions for their caller to see. ScriptItem and
 * RunClick work on a single item and pass what the script throws to RaiseUncaught instead.
 */
#include "menu_choice.h"

#include <string>

#include "js_values.h"

namespace {

bool Get(napi_env env, napi_value object, const char* name, napi_value* out) {
  return napi_get_named_property(env, object, name, out) == napi_ok;
}

bool IsArray(napi_env env, napi_value value) {
  bool isArray = false;
  return napi_is_array(env, value, &isArray) == napi_ok && isArray;
}

// The item's type, or an empty string when it has none that is a string.
std::string TypeOf(napi_env env, napi_value item) {
  napi_value type = nullptr;
  napi_valuetype kind = napi_undefined;
  std::string text;
  if (Get(env, item, "type", &type) && napi_typeof(env, type, &kind) == napi_ok &&
      kind == napi_string)
    ToUtf8(Napi::Value(env, type), &text);
  return text;
}

// The id is compared as a double and never converted, so 7.5 or the string "7" does not match 7. A
// getter that throws also gives false, which is why Find looks for a pending exception afterwards.
bool HasId(napi_env env, napi_value item, int32_t id) {
  napi_value value = nullptr;
  napi_valuetype kind = napi_undefined;
  double number = 0;
  return Get(env, item, "id", &value) &&
         napi_typeof(env, value, &kind) == napi_ok && kind == napi_number &&
         napi_get_value_double(env, value, &number) == napi_ok &&
         number == static_cast<double>(id);
}

bool SetChecked(napi_env env, napi_value item, bool checked) {
  napi_value value = nullptr;
  return napi_get_boolean(env, checked, &value) == napi_ok &&
         napi_set_named_property(env, item, "checked", value) == napi_ok;
}

bool IsChecked(napi_env env, napi_value item) {
  napi_value value = nullptr;
  bool checked = false;
  // A missing or non-boolean `checked` makes napi_get_value_bool fail without throwing, so it
  // counts as unchecked and the first toggle sets it to true.
  return Get(env, item, "checked", &value) &&
         napi_get_value_bool(env, value, &checked) == napi_ok && checked;
}

// The radio items next to the chosen one, up to the first item of another
// kind on either side, are its group.
bool CheckInGroup(napi_env env, napi_value level, uint32_t chosen,
                  uint32_t length) {
  uint32_t first = chosen;
  uint32_t last = chosen;
  napi_value element = nullptr;
  while (first > 0 && napi_get_element(env, level, first - 1, &element) == napi_ok &&
         TypeOf(env, element) == "radio")
    --first;
  while (last + 1 < length &&
         napi_get_element(env, level, last + 1, &element) == napi_ok &&
         TypeOf(env, element) == "radio")
    ++last;
  // With radios at 2 to 4 and 3 chosen, first is 2 and last is 4, so the writes are false, true,
  // false.
  for (uint32_t index = first; index <= last; ++index) {
    if (napi_get_element(env, level, index, &element) != napi_ok ||
        !SetChecked(env, element, index == chosen))
      return false;
  }
  return true;
}

napi_value Toggle(napi_env env, napi_value level, uint32_t index,
                  uint32_t length, napi_value item) {
  const std::string type = TypeOf(env, item);
  bool done = true;
  // Items of other types skip both branches and are returned unchanged; null means that a write
  // failed.
  if (type == "checkbox") done = SetChecked(env, item, !IsChecked(env, item));
  if (type == "radio") done = CheckInGroup(env, level, index, length);
  return done ? item : nullptr;
}

napi_value Find(napi_env env, napi_value level, int32_t id, int depth) {
  uint32_t length = 0;
  // The script may have changed the tree since it was read, even into one that contains itself, so
  // the recursion has its own bound.
  if (depth > 64 || napi_get_array_length(env, level, &length) != napi_ok)
    return nullptr;
  for (uint32_t index = 0; index < length; ++index) {
    napi_value item = nullptr;
    napi_value children = nullptr;
    napi_valuetype kind = napi_undefined;
    if (napi_get_element(env, level, index, &item) != napi_ok ||
        napi_typeof(env, item, &kind) != napi_ok)
      return nullptr;
    if (kind != napi_object) continue;
    if (!Get(env, item, "items", &children)) return nullptr;
    // An item with an array of children is a submenu: only its children are searched, and its own
    // id is never compared.
    if (IsArray(env, children)) {
      napi_value found = Find(env, children, id, depth + 1);
      // Null alone means "not in this branch" and the search goes on; null with an exception
      // pending has to end it.
      if (found != nullptr || Napi::Env(env).IsExceptionPending()) return found;
      continue;
    }
    if (HasId(env, item, id)) return Toggle(env, level, index, length, item);
    if (Napi::Env(env).IsExceptionPending()) return nullptr;
  }
  return nullptr;
}

}  // namespace

napi_value ApplyChoice(napi_env env, napi_value items, int32_t id) {
  if (!IsArray(env, items)) return nullptr;
  return Find(env, items, id, 0);
}

napi_value ScriptItem(napi_env env, napi_value item) {
  Napi::Env scope(env);
  Napi::Value symbol = scope.Global().Get("Symbol");
  Napi::Value registered;
  if (symbol.IsFunction()) {
    Napi::Value lookup = symbol.As<Napi::Object>().Get("for");
    if (lookup.IsFunction())
      registered = lookup.As<Napi::Function>().Call(
          symbol, {Napi::String::New(env, "quillbox.scriptItem")});
  }
  napi_value own = nullptr;
  napi_valuetype kind = napi_undefined;
  // An item without the symbol yields undefined here, fails the object test and is returned
  // itself.
  if (!scope.IsExceptionPending() && !registered.IsEmpty() &&
      registered.IsSymbol() &&
      napi_get_property(env, item, registered, &own) == napi_ok &&
      napi_typeof(env, own, &kind) == napi_ok && kind == napi_object)
    return own;
  // A trap of the script's Proxy that threw is its uncaught exception, and
  // the listeners hear of the item itself.
  if (scope.IsExceptionPending()) RaiseUncaught(env);
  return item;
}

void RunClick(napi_env env, napi_value item) {
  napi_value click = nullptr;
  napi_valuetype kind = napi_undefined;
  if (!Get(env, item, "click", &click)) {
    RaiseUncaught(env);
    return;
  }
  if (napi_typeof(env, click, &kind) != napi_ok || kind != napi_function)
    return;
  napi_value ignored = nullptr;
  // The item is both `this` and the only argument of `click`; its return value is dropped.
  if (napi_call_function(env, item, click, 1, &item, &ignored) ==
      napi_pending_exception)
    RaiseUncaught(env);
}
