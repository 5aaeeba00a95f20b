// The text form of an icon's GUID that scripts write: 32 hexadecimal digits
// in groups of 8-4-4-4-12 joined by hyphens, optionally inside one pair of
// braces, in either case, as the registry and Windows' own tools show one.
#ifndef QUILLBOX_GUID_TEXT_H_
#define QUILLBOX_GUID_TEXT_H_

#include <string>

#include "platform.h"

namespace guid_text {

// False, leaving `guid` alone, for anything but exactly that form.
bool Parse(const std::string& text, platform::IconGuid* guid);

// The plain form, in lower case: what Parse takes back unchanged.
std::string Format(const platform::IconGuid& guid);

}  // namespace guid_text

#endif  // QUILLBOX_GUID_TEXT_H_
