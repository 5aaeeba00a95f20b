/*
 * Converts the tray's portable GUID to the Windows struct and prints a refused one as text,
 * keeping no state.
 */
#include "win/icon_guid.h"

#include <cstdio>

namespace icon_guid {

GUID ToGuid(const platform::IconGuid& from) {
  // Data1 to Data3 are copied as numbers, so byte order plays no part.
  GUID guid = {from.data1, from.data2, from.data3, {}};
  for (int i = 0; i < 8; i++) guid.Data4[i] = from.data4[i];
  return guid;
}

void ReportRefused(const GUID& g, DWORD error) {
  // Data4's first two bytes form the fourth group and its other six the fifth, as in
  // 9a8b-7c6d5e4f3a2b.
  std::fprintf(stderr,
               "quillbox: the shell refused the icon's GUID "
               "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x (error "
               "0x%08lx); the icon goes on under its plain id, as the shell "
               "takes a GUID only from the program path that first used "
               "it\n",
               static_cast<unsigned long>(g.Data1), g.Data2, g.Data3,
               g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
               g.Data4[5], g.Data4[6], g.Data4[7], error);
  std::fflush(stderr);
}

}  // namespace icon_guid
