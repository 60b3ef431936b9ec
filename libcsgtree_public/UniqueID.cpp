/*
 * Draws identifiers from one shared counter and compares them field by field, most significant
 * first, so that they can key ordered containers.
 */
#include "libcsgtree_public/UniqueID.h"

uint32_t _UniqueID::UniqueData1 = 0;

_UniqueID _UniqueID::next()
{
  _UniqueID id;
  id.Data1 = UniqueData1++;
  return id;
}

bool _UniqueID::operator==(const _UniqueID &o) const
{
  if (Data1 != o.Data1 || Data2 != o.Data2 || Data3 != o.Data3) {
    return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (Data4[i] != o.Data4[i]) {
      return false;
    }
  }
  return true;
}

bool _UniqueID::operator<(const _UniqueID &o) const
{
  if (Data1 != o.Data1) {
    return Data1 < o.Data1;
  }
  if (Data2 != o.Data2) {
    return Data2 < o.Data2;
  }
  if (Data3 != o.Data3) {
    return Data3 < o.Data3;
  }
  for (int i = 0; i < 8; ++i) {
    if (Data4[i] != o.Data4[i]) {
      return Data4[i] < o.Data4[i];
    }
  }
  // Equal identifiers get false both ways, as a strict order for std::map requires.
  return false;
}
