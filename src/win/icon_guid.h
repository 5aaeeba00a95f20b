// An icon's GUID on Windows: its system layout, and the report written when
// the shell refuses it.
#ifndef QUILLBOX_WIN_ICON_GUID_H_
#define QUILLBOX_WIN_ICON_GUID_H_

#include <windows.h>

#include "platform.h"

namespace icon_guid {

GUID ToGuid(const platform::IconGuid& from);

// Tells on stderr that the shell refused `guid` with `error`, and that the
// icon goes on under its plain id.
void ReportRefused(const GUID& guid, DWORD error);

}  // namespace icon_guid

#endif  // QUILLBOX_WIN_ICON_GUID_H_
