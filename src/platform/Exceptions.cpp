/*
 * Builds the text that describes an error from its class name, module, address and message,
 * sending both kinds of exception through one formatter.
 */
#include "platform/Exceptions.h"

#include "platform/TextConv.h"

namespace glint {
namespace {

constexpr size_t kDescriptionLimit = 1024;

std::wstring Describe(const std::wstring& className, const void* address, std::wstring message) {
  if (message.empty() || message.back() != L'.') message += L'.';
  std::wstring text = L"Exception " + className + L" in module " +
                      ModuleFileNameOfAddress(address) + L" at " +
                      AddressText(reinterpret_cast<uintptr_t>(address)) + L".\r\n" + message +
                      L"\r\n";
  // A long message loses its end, closing line break included.
  if (text.size() > kDescriptionLimit) text.resize(kDescriptionLimit);
  return text;
}

}  // namespace

std::wstring ExceptionDescription(const Exception& e) {
  return Describe(e.ClassName(), e.ExceptAddr(), e.Message());
}

std::wstring ExceptionDescription(const std::exception& e) {
  // Ours go to the other overload, since their what() is a fixed text without the message.
  if (auto* ours = dynamic_cast<const Exception*>(&e)) return ExceptionDescription(*ours);
  return Describe(L"Exception", nullptr, Utf8ToUtf16(e.what()));
}

}  // namespace glint
