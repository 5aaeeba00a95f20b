// Reading the icon argument of the constructor and setIcon.
#ifndef QUILLBOX_ICON_READER_H_
#define QUILLBOX_ICON_READER_H_

#include <napi.h>

#include "icon_source.h"

// Reads `value` into *out: a Buffer or other typed array (or DataView)
// gives its bytes; an object other than those with an own `light` or `dark`
// property is a pair; anything else is a path, converted with String() as
// paths always were. A pair's side that is undefined, null or absent takes
// the other side's picture. False, with the exception pending, when a
// conversion threw or a pair has neither side (TypeError).
bool ReadIconSource(const Napi::Value& value, IconSource* out);

// True for what ReadIconSource takes as it is, without converting: a string,
// bytes, or a pair.
bool IsIconValue(const Napi::Value& value);

#endif  // QUILLBOX_ICON_READER_H_
