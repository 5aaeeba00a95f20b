// Icons given as data URLs ("data:image/png;base64,…"). The package's
// JavaScript decodes them with the runtime's own Buffer and registers its
// decoder once in each environment that loads it; a string starting with
// "data:" is then never taken for a path. Without a decoder (the binary
// loaded on its own) such a string is a path, as every string was.
#ifndef QUILLBOX_DATA_URL_ICON_H_
#define QUILLBOX_DATA_URL_ICON_H_

#include <napi.h>

#include "icon_source.h"

namespace data_url_icon {

// The decoder the package registers: a function of the URL's text that
// gives its bytes, or throws a TypeError saying what is wrong with it.
Napi::Value SetDecoder(const Napi::CallbackInfo& info);

// True when `value` is a string starting with "data:", in any case, and
// this environment has a decoder.
bool Handles(const Napi::Value& value);

// The URL's bytes into *out; false with the decoder's exception pending.
bool Decode(const Napi::Value& value, IconImage* out);

}  // namespace data_url_icon

#endif  // QUILLBOX_DATA_URL_ICON_H_
