#pragma once
// The error classes of the program. Every error is an Exception; its class name and
// message reach the user in the standard description, with the code address and module
// where it was raised.
#include <cstdint>
#include <exception>
#include <string>

#include "platform/Compiler.h"

namespace glint {

class Exception : public std::exception {
 public:
  GB_NOINLINE explicit Exception(std::wstring message)
      : Exception(L"Exception", std::move(message), GB_RETURN_ADDRESS()) {}

  const std::wstring& ClassName() const noexcept { return FClassName; }
  const std::wstring& Message() const noexcept { return FMessage; }
  // Code address of the raise, as far as the compiler lets us see it.
  void* ExceptAddr() const noexcept { return FAddress; }
  const char* what() const noexcept override { return "glint::Exception"; }

 protected:
  Exception(std::wstring className, std::wstring message, void* address)
      : FClassName(std::move(className)), FMessage(std::move(message)), FAddress(address) {}

 private:
  std::wstring FClassName;
  std::wstring FMessage;
  void* FAddress;
};

// Subclasses record the address of their own caller: the constructor is kept out of
// line, so its return address lies in the function that raises.
#define GB_EXCEPTION_CLASS(Name, Base)                                \
  class Name : public Base {                                          \
   public:                                                            \
    GB_NOINLINE explicit Name(std::wstring message)                   \
        : Base(L## #Name, std::move(message), GB_RETURN_ADDRESS()) {} \
                                                                      \
   protected:                                                         \
    Name(std::wstring className, std::wstring message, void* address) \
        : Base(std::move(className), std::move(message), address) {}  \
  };

GB_EXCEPTION_CLASS(EStreamError, Exception)
GB_EXCEPTION_CLASS(EFOpenError, EStreamError)
GB_EXCEPTION_CLASS(EReadError, EStreamError)
GB_EXCEPTION_CLASS(ERangeError, Exception)
GB_EXCEPTION_CLASS(EConvertError, Exception)
GB_EXCEPTION_CLASS(EInvalidOperation, Exception)
GB_EXCEPTION_CLASS(EInOutError, Exception)
GB_EXCEPTION_CLASS(ERegistryException, Exception)
GB_EXCEPTION_CLASS(EIntfCastError, Exception)

class EOSError : public Exception {
 public:
  GB_NOINLINE EOSError(std::wstring message, uint32_t errorCode)
      : Exception(L"EOSError", std::move(message), GB_RETURN_ADDRESS()), FErrorCode(errorCode) {}
  uint32_t ErrorCode() const noexcept { return FErrorCode; }

 private:
  uint32_t FErrorCode;
};

class EOleSysError : public Exception {
 public:
  GB_NOINLINE EOleSysError(std::wstring message, int32_t errorCode)
      : Exception(L"EOleSysError", std::move(message), GB_RETURN_ADDRESS()),
        FErrorCode(errorCode) {}
  int32_t ErrorCode() const noexcept { return FErrorCode; }

 private:
  int32_t FErrorCode;
};

// Fixed texts shared by the stream and range checks.
inline constexpr wchar_t SReadError[] = L"Stream read error";
inline constexpr wchar_t SRangeError[] = L"Range check error";

// "Exception %s in module %s at %p.\r\n<message>.\r\n", cut at 1024 characters.
std::wstring ExceptionDescription(const Exception& e);
// The same for an error that is not one of ours (std::exception and the like).
std::wstring ExceptionDescription(const std::exception& e);

// File name (without folder) of the module whose code contains the address; empty if none.
std::wstring ModuleFileNameOfAddress(const void* address);

}  // namespace glint
