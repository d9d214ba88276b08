/*
 * Fills a program's card in two steps: ReadProgram gathers the facts from the headers, then
 * AddSigner adds who signed the file. The second step depends on the signature offset and size
 * that the first leaves in its result, and a size of zero skips it. The signature block is read
 * into memory and decoded there by the system's crypto API, with its handles held by the small
 * closers below.
 */
#include "cards/ProgramCard.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <vector>

#include "cards/ProgramReader.h"
#include "views/FactsView.h"

namespace glint {

namespace {

// A signature larger than this is not looked into: real ones are a few kilobytes, with
// their chains and time stamps tens.
constexpr uint32_t kMaxSignature = 4u << 20;

struct TCertStoreCloser {
  void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct TCryptMsgCloser {
  void operator()(void* msg) const { CryptMsgClose(static_cast<HCRYPTMSG>(msg)); }
};
struct TCertFreer {
  void operator()(const CERT_CONTEXT* cert) const { CertFreeCertificateContext(cert); }
};

// The flags choose whose name is taken: 0 gives the certificate's subject, CERT_NAME_ISSUER_FLAG
// its issuer.
std::wstring NameOf(const CERT_CONTEXT* cert, DWORD flags) {
  wchar_t name[256] = {};
  CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, name, 256);
  return name;
}

// The signer and its issuer from the PKCS #7 block of the file's own signature, without
// the network and without checking revocation: the block alone, as the file carries it.
void AddSigner(IByteSource& file, const TProgramFacts& program, TFacts& facts) {
  if (program.SignatureSize > kMaxSignature) {
    facts.Add(L"Signature", L"Signer", L"Not read (the signature is over 4 MB)");
    return;
  }
  std::vector<uint8_t> block(program.SignatureSize);
  if (file.ReadAt(program.SignatureOffset, block.data(), block.size()) != block.size()) return;
  // The block opens with an 8-byte header that its length counts. The smaller size wins: a header
  // claiming 5000 in a 4000-byte block leaves 3992 bytes to decode. Signature() stores no size
  // under 8, so these reads stay inside the block.
  const uint32_t length = std::min<uint32_t>(Le32(block.data()), program.SignatureSize);
  if (length <= 8 || Le16(block.data() + 6) != 2 /* WIN_CERT_TYPE_PKCS_SIGNED_DATA */) {
    facts.Add(L"Signature", L"Signer", L"Not read (not an Authenticode signature)");
    return;
  }
  CRYPT_DATA_BLOB blob{length - 8, block.data() + 8};
  HCERTSTORE store = nullptr;
  HCRYPTMSG msg = nullptr;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &msg,
                        nullptr)) {
    facts.Add(L"Signature", L"Signer", L"Not read (the signature could not be decoded)");
    return;
  }
  // The handles get owners before the next early return. The certificate is declared later, so it
  // is freed before its store closes.
  const std::unique_ptr<void, TCertStoreCloser> storeOwner(store);
  const std::unique_ptr<void, TCryptMsgCloser> msgOwner(msg);
  DWORD size = 0;
  if (!CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0) return;
  std::vector<uint8_t> info(size);
  if (!CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, info.data(), &size)) return;
  // The issuer and serial number taken from here still point into info, which must outlive the
  // search.
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(info.data());
  CERT_INFO wanted{};
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  const std::unique_ptr<const CERT_CONTEXT, TCertFreer> cert(CertFindCertificateInStore(
      store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
  if (!cert) {
    facts.Add(L"Signature", L"Signer", L"Not read (the signer's certificate is not in it)");
    return;
  }
  facts.Add(L"Signature", L"Signer", NameOf(cert.get(), 0));
  facts.Add(L"Signature", L"Issued by", NameOf(cert.get(), CERT_NAME_ISSUER_FLAG));
  facts.Add(L"Signature", L"Checked",
            L"No: the card reads the signer, it does not verify the file");
}

}  // namespace

bool ClaimsProgram(const uint8_t* head, size_t size, uint64_t /*FileSize*/) {
  return IsProgram(head, size);
}

void ReadProgramCard(IByteSource& file, const std::wstring& /*FileName*/, TFactsCard& card,
                     const std::atomic<bool>& cancel) {
  TProgramFacts program = ReadProgram(file, &cancel);
  // The signer's rows go into the same facts, so this must come before they are moved to the card.
  if (program.SignatureSize && !cancel) AddSigner(file, program, program.Facts);
  card.Facts = std::move(program.Facts);
}

}  // namespace glint
