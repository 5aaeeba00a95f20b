#include "menu_reader.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "icon_reader.h"
#include "js_values.h"
#include "text.h"

namespace {

using menu_model::Item;
using menu_model::Kind;

// Called with each entry of the top level once it has been read whole.
using EntrySink = std::function<void(const Item&)>;

// The arrays of items from the top level down to the level being read, so
// that a submenu whose items are one of them (a menu that contains itself)
// is refused rather than read for ever. Its length is the level's depth.
using Nesting = std::vector<napi_value>;

bool Refuse(napi_env env, const std::string& why) {
  return RefuseType(env, "quillbox: menu item " + why);
}

napi_valuetype TypeOf(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  napi_typeof(env, value, &type);
  return type;
}

// Only a number that is already a non-zero 32-bit integer can be told
// apart from "dismissed" and from every other item.
bool IsExactId(napi_env env, napi_value id) {
  double number = 0;
  if (TypeOf(env, id) != napi_number ||
      napi_get_value_double(env, id, &number) != napi_ok)
    return false;
  return number != 0 && std::trunc(number) == number &&
         number >= -2147483648.0 && number <= 2147483647.0;
}

// An optional boolean field: absent leaves `*out` as it is.
bool ReadFlag(napi_env env, napi_value element, const char* name,
              const std::string& path, bool* out, bool* present) {
  napi_value value = nullptr;
  if (napi_get_named_property(env, element, name, &value) != napi_ok)
    return FailPending(env);
  const napi_valuetype type = TypeOf(env, value);
  if (type == napi_undefined) return true;
  if (type != napi_boolean)
    return Refuse(env, path + "." + name + " must be a boolean");
  *present = true;
  return napi_get_value_bool(env, value, out) == napi_ok || FailPending(env);
}

bool ReadKind(napi_env env, napi_value element, const std::string& path,
              Item* item) {
  napi_value value = nullptr;
  if (napi_get_named_property(env, element, "type", &value) != napi_ok)
    return FailPending(env);
  if (TypeOf(env, value) == napi_undefined) {
    if (IsSeparatorTitle(item->title)) item->kind = Kind::kSeparator;
    return true;
  }
  item->rich = true;
  std::string type;
  if (TypeOf(env, value) == napi_string && ToUtf8(Napi::Value(env, value), &type)) {
    if (type == "normal") return true;
    if (type == "separator") item->kind = Kind::kSeparator;
    if (type == "checkbox") item->kind = Kind::kCheckbox;
    if (type == "radio") item->kind = Kind::kRadio;
    if (item->kind != Kind::kNormal) return true;
  }
  return Refuse(env, path +
                         ".type must be 'normal', 'separator', 'checkbox' or "
                         "'radio'");
}

// The accelerator's label; a menu shows it and binds no key.
bool ReadAccelerator(napi_env env, napi_value element, const std::string& path,
                     Item* item) {
  napi_value value = nullptr;
  if (napi_get_named_property(env, element, "accelerator", &value) != napi_ok)
    return FailPending(env);
  const napi_valuetype type = TypeOf(env, value);
  if (type == napi_undefined) return true;
  if (type != napi_string ||
      !ToUtf8(Napi::Value(env, value), &item->accelerator)) {
    if (Napi::Env(env).IsExceptionPending()) return false;
    return Refuse(env, path + ".accelerator must be a string, such as "
                              "'Ctrl+Q'");
  }
  item->rich = true;
  return true;
}

// ReadIconSource's own refusal of a pair says what is wrong but not where;
// it is raised again naming the entry. An exception the script threw, from
// a getter of the pair, is left as it is.
bool NameIconRefusal(napi_env env, const std::string& path) {
  Napi::Env scope(env);
  if (!scope.IsExceptionPending()) return Refuse(env, path + ".icon could not be read");
  Napi::Error error = scope.GetAndClearPendingException();
  const std::string prefix = "quillbox: ";
  std::string message;
  Napi::Value typeError = scope.Global().Get("TypeError");
  bool isTypeError = false;
  if (typeError.IsFunction() &&
      napi_instanceof(env, error.Value(), typeError, &isTypeError) == napi_ok &&
      isTypeError)
    message = error.Message();
  if (scope.IsExceptionPending()) return false;
  if (message.compare(0, prefix.size(), prefix) != 0) {
    error.ThrowAsJavaScriptException();
    return false;
  }
  return Refuse(env, path + ".icon: " + message.substr(prefix.size()));
}

// The entry's picture, from the sources a tray's icon takes, except that a
// value of another kind is refused rather than converted to a path: a new
// field has no older form to keep. Bytes are decoded here once, so that
// bytes that are no picture are refused before anything shows.
bool ReadIcon(napi_env env, napi_value element, const std::string& path,
              Item* item) {
  napi_value value = nullptr;
  if (napi_get_named_property(env, element, "icon", &value) != napi_ok)
    return FailPending(env);
  const Napi::Value icon(env, value);
  if (icon.IsUndefined()) return true;
  if (!IsIconValue(icon)) {
    if (Napi::Env(env).IsExceptionPending()) return false;
    return Refuse(env, path + ".icon must be a path, the bytes of an ICO or "
                              "PNG image, or a { light, dark } pair of those");
  }
  if (!ReadIconSource(icon, &item->icon)) return NameIconRefusal(env, path);
  std::string problem;
  if (!platform::CheckMenuIcon(item->icon, &problem))
    return Refuse(env, path + ".icon is not a picture: " + problem);
  item->hasIcon = true;
  item->rich = true;
  return true;
}

bool ReadLevel(napi_env env, napi_value items, const std::string& root,
               Nesting* nesting, const EntrySink& sink);

// A submenu's items may be read only when they are none of the arrays above
// them and the menu stays within menu_model::kMaxDepth levels: deeper menus
// cannot be carried by every desktop (a dbusmenu's layout nests three D-Bus
// containers a level), and the reading recurses once a level.
bool CheckNesting(napi_env env, napi_value children, const Nesting& nesting,
                  const std::string& path) {
  for (size_t level = 0; level < nesting.size(); ++level) {
    bool same = false;
    if (napi_strict_equals(env, children, nesting[level], &same) != napi_ok)
      return FailPending(env);
    if (same)
      return Refuse(env, path + " contains itself: its items are the array of " +
                             (level == 0 ? std::string("the menu's top level")
                                         : "a submenu above it"));
  }
  if (nesting.size() >= static_cast<size_t>(menu_model::kMaxDepth))
    return Refuse(env, path + " nests a submenu deeper than the " +
                           std::to_string(menu_model::kMaxDepth) +
                           " levels a menu may have");
  return true;
}

// The fields beyond id and title, read after them so that the older
// fields keep the order in which earlier releases read them.
bool ReadNewerFields(napi_env env, napi_value element, const std::string& path,
                     Nesting* nesting, Item* item) {
  if (!ReadKind(env, element, path, item) ||
      !ReadFlag(env, element, "checked", path, &item->checked, &item->rich) ||
      !ReadFlag(env, element, "enabled", path, &item->enabled, &item->rich) ||
      !ReadFlag(env, element, "default", path, &item->isDefault, &item->rich) ||
      !ReadFlag(env, element, "visible", path, &item->visible, &item->rich) ||
      !ReadAccelerator(env, element, path, item) ||
      !ReadIcon(env, element, path, item))
    return false;
  napi_value click = nullptr;
  if (napi_get_named_property(env, element, "click", &click) != napi_ok)
    return FailPending(env);
  const napi_valuetype clickType = TypeOf(env, click);
  if (clickType != napi_undefined) {
    if (clickType != napi_function)
      return Refuse(env, path + ".click must be a function");
    item->rich = true;
  }
  napi_value children = nullptr;
  if (napi_get_named_property(env, element, "items", &children) != napi_ok)
    return FailPending(env);
  if (TypeOf(env, children) == napi_undefined) return true;
  bool isArray = false;
  if (napi_is_array(env, children, &isArray) != napi_ok || !isArray)
    return Refuse(env, path + ".items must be an array");
  if (item->kind != Kind::kNormal)
    return Refuse(env, path + " has items, so it is a submenu and its type "
                              "can only be 'normal'");
  if (!CheckNesting(env, children, *nesting, path)) return false;
  item->rich = true;
  item->kind = Kind::kSubmenu;
  return ReadLevel(env, children, path + ".items", nesting,
                   [item](const Item& child) { item->items.push_back(child); });
}

bool ReadItem(napi_env env, napi_value element, const std::string& path,
              Nesting* nesting, Item* item) {
  napi_value id = nullptr;
  napi_value title = nullptr;
  if (napi_get_named_property(env, element, "id", &id) != napi_ok)
    return FailPending(env);
  item->exactId = IsExactId(env, id);
  if (!ToInt32(Napi::Value(env, id), &item->id) ||
      napi_get_named_property(env, element, "title", &title) != napi_ok ||
      !ToUtf8(Napi::Value(env, title), &item->title))
    return FailPending(env);
  return ReadNewerFields(env, element, path, nesting, item);
}

// The entries of one level, each handed to `sink` once read whole.
bool ReadEntries(napi_env env, napi_value items, const std::string& root,
                 Nesting* nesting, const EntrySink& sink) {
  for (uint32_t index = 0;; ++index) {
    // Read anew every time: a getter may lengthen or shorten the array.
    uint32_t length = 0;
    if (napi_get_array_length(env, items, &length) != napi_ok) {
      Napi::Error::New(env).ThrowAsJavaScriptException();
      return true;
    }
    if (index >= length) return true;
    napi_value element = nullptr;
    Item item;
    if (napi_get_element(env, items, index, &element) != napi_ok)
      return FailPending(env);
    if (!ReadItem(env, element, root + "[" + std::to_string(index) + "]",
                  nesting, &item))
      return false;
    sink(item);
  }
}

bool ReadLevel(napi_env env, napi_value items, const std::string& root,
               Nesting* nesting, const EntrySink& sink) {
  nesting->push_back(items);
  const bool read = ReadEntries(env, items, root, nesting, sink);
  nesting->pop_back();
  return read;
}

bool CheckTree(napi_env env, const menu_model::Items& tree) {
  const std::string problem = menu_model::CheckChoosable(tree, "items");
  return problem.empty() || Refuse(env, problem);
}

}  // namespace

ReadResult ReadMenu(const Napi::Value& items, IdCheck check) {
  napi_env env = items.Env();
  ReadResult result;
  result.menu = platform::NewMenu();
  menu_model::Items& tree = result.tree;
  platform::Menu* menu = result.menu.get();
  Nesting nesting;
  const bool read = ReadLevel(env, items, "items", &nesting, [&](const Item& item) {
    menu->Append(item);
    tree.push_back(item);
  });
  if (!read) {
    result.menu.reset();
    return result;
  }
  result.rich = menu_model::AnyRich(tree);
  if ((check == IdCheck::kAlways || result.rich) &&
      !Napi::Env(env).IsExceptionPending() && !CheckTree(env, tree))
    result.menu.reset();
  return result;
}

bool ReadMenuModel(const Napi::Value& items, menu_model::Items* out) {
  napi_env env = items.Env();
  out->clear();
  bool isArray = false;
  if (napi_is_array(env, items, &isArray) != napi_ok || !isArray)
    return RefuseType(env, "quillbox: a menu's items must be an array");
  Nesting nesting;
  return ReadLevel(env, items, "items", &nesting,
                   [out](const Item& item) { out->push_back(item); }) &&
         !Napi::Env(env).IsExceptionPending() && CheckTree(env, *out);
}
