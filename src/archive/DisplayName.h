#pragma once
// Names from inside an archive are anyone's bytes: shown as they are, never acted on, but
// with what a list cannot show written out.
#include <string>
#include <string_view>

namespace glint {

// UTF-8 to display text: each byte that is not part of well-formed UTF-8 becomes "\xNN",
// and each control character (C0, DEL, C1) "\xNN" or "\u0085", so that a name cannot
// break a row or hide what follows it. Everything else, "../" and drive letters too, stays.
std::wstring DisplayName(std::string_view utf8);

}  // namespace glint
