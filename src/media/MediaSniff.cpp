// Audio and video by their first bytes: the containers and raw streams people keep, each by
// its signature. A name is never asked: a .mp3 that is really a text file stays text.
#include <cstring>

#include "media/MediaFacts.h"

namespace glint {

namespace {

bool At(const uint8_t* Head, size_t Size, size_t Offset, const char* Signature) {
  const size_t Length = std::strlen(Signature);
  return Size >= Offset + Length && std::memcmp(Head + Offset, Signature, Length) == 0;
}

// The length of the MPEG audio (MP3, MP2) or ADTS (AAC) frame whose header starts Head; 0
// when the header's fields are out of range.
size_t FrameLength(const uint8_t* Head) {
  if (Head[0] != 0xFF || (Head[1] & 0xE0) != 0xE0) return 0;
  const int Layer = Head[1] >> 1 & 3;  // 3: layer I, 2: layer II, 1: layer III, 0: ADTS
  if (Layer == 0) {
    if ((Head[1] & 0xF6) != 0xF0 || (Head[2] >> 2 & 0xF) >= 13) return 0;
    return static_cast<size_t>((Head[3] & 3) << 11 | Head[4] << 3 | Head[5] >> 5);
  }
  static const int kRates[2][3][15] = {
      // MPEG-1: layer III, II, I
      {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
      // MPEG-2 and 2.5
      {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}}};
  static const int kSampleRates[3] = {44100, 48000, 32000};
  const int Version = Head[1] >> 3 & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int RateIndex = Head[2] >> 4, SampleIndex = Head[2] >> 2 & 3;
  if (Version == 1 || RateIndex == 0 || RateIndex == 15 || SampleIndex == 3) return 0;
  const bool One = Version == 3;
  const int BitRate = kRates[One ? 0 : 1][Layer - 1][RateIndex] * 1000;
  const int SampleRate = kSampleRates[SampleIndex] >> (One ? 0 : Version == 2 ? 1 : 2);
  const int Padding = Head[2] >> 1 & 1;
  if (Layer == 3) return static_cast<size_t>((12 * BitRate / SampleRate + Padding) * 4);
  return static_cast<size_t>((Layer == 1 && !One ? 72 : 144) * BitRate / SampleRate + Padding);
}

// A raw MPEG audio or ADTS stream: a frame header, and the next frame's right after it. Two
// in a row keep out a UTF-16 text's byte order mark (FF FE) and other bytes that happen to
// start with a sync word.
bool MpegAudioFrames(const uint8_t* Head, size_t Size) {
  if (Size < 6) return false;
  const size_t Length = FrameLength(Head);
  if (Length < 7) return false;
  return Size >= Length + 6 && FrameLength(Head + Length) != 0;
}

// ISO base media (MP4, M4A, MOV, 3GP), but not its still pictures (HEIF, AVIF), which the
// picture viewer takes.
bool IsoMedia(const uint8_t* Head, size_t Size) {
  if (At(Head, Size, 4, "ftyp")) {
    static const char* const Pictures[] = {"heic", "heix", "heim", "heis", "mif1",
                                           "msf1", "avif", "avis", "crx "};
    for (const char* Brand : Pictures)
      if (At(Head, Size, 8, Brand)) return false;
    return Size >= 12;
  }
  // Old QuickTime files start with their atoms.
  static const char* const Atoms[] = {"moov", "mdat", "wide", "free", "skip", "pnot"};
  for (const char* Atom : Atoms)
    if (At(Head, Size, 4, Atom)) return true;
  return false;
}

bool TransportStream(const uint8_t* Head, size_t Size) {
  for (size_t Start : {size_t{0}, size_t{4}}) {  // TS, and M2TS with its 4-byte time codes
    const size_t Packet = Start == 0 ? 188 : 192;
    if (Size < Start + 2 * Packet + 1) continue;
    if (Head[Start] == 0x47 && Head[Start + Packet] == 0x47 && Head[Start + 2 * Packet] == 0x47)
      return true;
  }
  return false;
}

}  // namespace

bool SniffMedia(const uint8_t* Head, size_t Size) {
  if (Size < 4) return false;
  if (At(Head, Size, 0, "RIFF"))
    return At(Head, Size, 8, "WAVE") || At(Head, Size, 8, "AVI ") || At(Head, Size, 8, "RMID") ||
           At(Head, Size, 8, "CDXA");
  if (At(Head, Size, 0, "RF64") || At(Head, Size, 0, "BW64")) return true;
  if (At(Head, Size, 0, "FORM")) return At(Head, Size, 8, "AIFF") || At(Head, Size, 8, "AIFC");
  static const char* const Starts[] = {"ID3",
                                       "fLaC",
                                       "OggS",
                                       "\x1A\x45\xDF\xA3",
                                       "\x30\x26\xB2\x75\x8E\x66\xCF\x11",  // ASF
                                       "FLV\x01",
                                       "MThd",
                                       "MAC ",
                                       "wvpk",
                                       ".snd",
                                       "caff",
                                       "#!AMR",
                                       "TTA1",
                                       "MPCK",
                                       "MP+",
                                       "DSD ",
                                       "FRM8",
                                       "ADIF",
                                       "DKIF",
                                       ".RMF",
                                       "\x00\x00\x01\xBA",
                                       "\x00\x00\x01\xB3",
                                       "\x0B\x77",
                                       "\x7F\xFE\x80\x01",
                                       "tBaK",
                                       "ajkg",
                                       "LA0"};
  for (const char* Start : Starts) {
    // The signatures above that start with a zero byte are compared over their full length.
    const size_t Length = Start[0] == 0 ? 4 : std::strlen(Start);
    if (Size >= Length && std::memcmp(Head, Start, Length) == 0) return true;
  }
  return IsoMedia(Head, Size) || TransportStream(Head, Size) || MpegAudioFrames(Head, Size);
}

}  // namespace glint
