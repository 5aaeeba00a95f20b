#include "accelerator_keys.h"

#include <cctype>
#include <cstring>

namespace {

struct Name {
  const char* written;
  const char* key;
};

// The words scripts write for modifiers, Electron's among them, since
// labels are often shared with an Electron build of the same program.
const Name kModifiers[] = {
    {"ctrl", "Control"},         {"control", "Control"},
    {"cmdorctrl", "Control"},    {"commandorcontrol", "Control"},
    {"alt", "Alt"},              {"option", "Alt"},
    {"altgr", "Alt"},            {"shift", "Shift"},
    {"super", "Super"},          {"meta", "Super"},
    {"cmd", "Super"},            {"command", "Super"},
    {"win", "Super"},
};

// Named keys, by the keysym names that the panels' toolkits parse.
const Name kKeys[] = {
    {"plus", "plus"},          {"minus", "minus"},
    {"space", "space"},        {"tab", "Tab"},
    {"enter", "Return"},       {"return", "Return"},
    {"esc", "Escape"},         {"escape", "Escape"},
    {"backspace", "BackSpace"}, {"delete", "Delete"},
    {"del", "Delete"},         {"insert", "Insert"},
    {"ins", "Insert"},         {"home", "Home"},
    {"end", "End"},            {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"}, {"up", "Up"},
    {"down", "Down"},          {"left", "Left"},
    {"right", "Right"},        {"printscreen", "Print"},
};

// Printable keys other than letters and digits, by their keysym names.
const Name kSymbols[] = {
    {",", "comma"},       {".", "period"},     {"/", "slash"},
    {";", "semicolon"},   {"'", "apostrophe"}, {"[", "bracketleft"},
    {"]", "bracketright"}, {"\\", "backslash"}, {"-", "minus"},
    {"=", "equal"},       {"`", "grave"},      {"+", "plus"},
};

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

template <size_t N>
const char* Find(const Name (&names)[N], const std::string& written) {
  for (const Name& name : names)
    if (written == name.written) return name.key;
  return nullptr;
}

// The keysym name of the key a label ends with; empty when it names none.
std::string KeyName(const std::string& written) {
  if (written.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(written[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    const char* symbol = Find(kSymbols, written);
    return symbol != nullptr ? symbol : "";
  }
  const std::string lower = Lower(written);
  if (const char* key = Find(kKeys, lower)) return key;
  // F1 to F24.
  if (lower.size() <= 3 && lower[0] == 'f') {
    int number = 0;
    for (size_t i = 1; i < lower.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return "";
      number = number * 10 + (lower[i] - '0');
    }
    if (lower[1] != '0' && number >= 1 && number <= 24)
      return "F" + std::to_string(number);
  }
  return "";
}

}  // namespace

std::vector<KeyCombination> AcceleratorKeys(const std::string& label) {
  // The parts between the '+' signs; a '+' that ends the label, or stands
  // right after another, is the key itself ("Ctrl++").
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < label.size()) {
    size_t plus = label.find('+', start);
    if (plus == start) {
      parts.push_back("+");
      start = plus + 2;
      continue;
    }
    if (plus == std::string::npos) plus = label.size();
    parts.push_back(label.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return {};
  KeyCombination combination;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* modifier = Find(kModifiers, Lower(parts[i]));
    if (modifier == nullptr) return {};
    combination.push_back(modifier);
  }
  const std::string key = KeyName(parts.back());
  if (key.empty()) return {};
  combination.push_back(key);
  return {combination};
}
