#pragma once
// A PROPVARIANT that frees what it holds, for the metadata that WIC's query readers fill.
#include <windows.h>
#include <propidl.h>

namespace glint {

class TPropVariant {
 public:
  TPropVariant() { PropVariantInit(&FValue); }
  ~TPropVariant() { PropVariantClear(&FValue); }
  TPropVariant(const TPropVariant&) = delete;
  TPropVariant& operator=(const TPropVariant&) = delete;
  // For a call that fills it: whatever it held is freed first.
  PROPVARIANT* Out() {
    PropVariantClear(&FValue);
    return &FValue;
  }
  const PROPVARIANT& Get() const { return FValue; }

 private:
  PROPVARIANT FValue;
};

}  // namespace glint
