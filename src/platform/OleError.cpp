/*
 * Turns failing HRESULTs into EOleSysError: OleCheck lets success codes through and hands failures
 * to OleError, which builds the message and throws.
 */
#include "platform/OleError.h"

#include <cwchar>
#include <iterator>

#include "platform/OSError.h"

namespace glint {

std::wstring OleErrorMessage(HRESULT errorCode) {
  std::wstring text = SysErrorMessage(static_cast<uint32_t>(errorCode));
  if (!text.empty()) return text;
  wchar_t fallback[32];
  std::swprintf(fallback, std::size(fallback), L"OLE error %.8X", static_cast<unsigned>(errorCode));
  return fallback;
}

void OleError(HRESULT errorCode) {
  throw EOleSysError(OleErrorMessage(errorCode), static_cast<int32_t>(errorCode));
}

HRESULT OleCheck(HRESULT result) {
  // S_FALSE counts as success and reaches the caller.
  if (FAILED(result)) OleError(result);
  return result;
}

}  // namespace glint
