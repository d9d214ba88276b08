#include "picture/AreaScale.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace glint {
namespace {

// Where source pixel i of count falls among targetCount target pixels: the target pixel
// it starts in, and the share of it that lies there (the rest lies in the next one). A
// source pixel is never wider than a target pixel, so it touches at most two.
void Split(int64_t i, int64_t count, int64_t targetCount, int& target, float& share) {
  target = static_cast<int>(i * targetCount / count);
  const int64_t end = (i + 1) * targetCount;      // in 1/count of a target pixel
  const int64_t boundary = (target + 1) * count;  // the same units
  share = end <= boundary ? 1.0f
                          : static_cast<float>(static_cast<double>(boundary - i * targetCount) /
                                               static_cast<double>(targetCount));
}

uint32_t Pack(const float* channels, float scale) {
  uint32_t pixel = 0;
  for (int k = 0; k < 4; ++k) {
    const float v = std::clamp(channels[k] * scale + 0.5f, 0.0f, 255.0f);
    pixel |= static_cast<uint32_t>(v) << (8 * k);
  }
  return pixel;
}

}  // namespace

TAreaScaler::TAreaScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
    : FSourceWidth(sourceWidth),
      FSourceHeight(sourceHeight),
      FTargetWidth(targetWidth),
      FTargetHeight(targetHeight) {
  if (targetWidth < 1 || targetHeight < 1 || targetWidth > sourceWidth ||
      targetHeight > sourceHeight)
    throw std::invalid_argument("area scaling only makes a picture smaller");
  FColumn.resize(static_cast<size_t>(sourceWidth));
  FColumnShare.resize(static_cast<size_t>(sourceWidth));
  for (int x = 0; x < sourceWidth; ++x)
    Split(x, sourceWidth, targetWidth, FColumn[x], FColumnShare[x]);
  const size_t rowFloats = static_cast<size_t>(targetWidth + 1) * 4;
  FRowSums.assign(rowFloats, 0.0f);
  FAccumulated[0].assign(rowFloats, 0.0f);
  FAccumulated[1].assign(rowFloats, 0.0f);
  FResult.resize(static_cast<size_t>(targetWidth) * static_cast<size_t>(targetHeight));
}

void TAreaScaler::AddRow(const uint32_t* row) {
  if (Complete()) return;
  std::fill(FRowSums.begin(), FRowSums.end(), 0.0f);
  for (int x = 0; x < FSourceWidth; ++x) {
    const uint32_t pixel = row[x];
    float* first = &FRowSums[static_cast<size_t>(FColumn[x]) * 4];
    const float share = FColumnShare[x];
    for (int k = 0; k < 4; ++k) {
      const float v = static_cast<float>((pixel >> (8 * k)) & 0xFF);
      first[k] += v * share;
      first[k + 4] += v * (1.0f - share);
    }
  }
  int targetRow;
  float share;
  Split(FNextSourceRow, FSourceHeight, FTargetHeight, targetRow, share);
  while (targetRow > FFirstAccumulatedRow) {
    EmitRow(FFirstAccumulatedRow);
    std::swap(FAccumulated[0], FAccumulated[1]);
    std::fill(FAccumulated[1].begin(), FAccumulated[1].end(), 0.0f);
    ++FFirstAccumulatedRow;
  }
  for (size_t i = 0; i < FRowSums.size(); ++i) {
    FAccumulated[0][i] += FRowSums[i] * share;
    FAccumulated[1][i] += FRowSums[i] * (1.0f - share);
  }
  if (++FNextSourceRow < FSourceHeight) return;
  for (; FFirstAccumulatedRow < FTargetHeight; ++FFirstAccumulatedRow) {
    EmitRow(FFirstAccumulatedRow);
    std::swap(FAccumulated[0], FAccumulated[1]);
    std::fill(FAccumulated[1].begin(), FAccumulated[1].end(), 0.0f);
  }
}

void TAreaScaler::EmitRow(int targetRow) {
  // Each target pixel summed the source area it covers, which is this many source pixels.
  const float scale = static_cast<float>(static_cast<double>(FTargetWidth) * FTargetHeight /
                                         (static_cast<double>(FSourceWidth) * FSourceHeight));
  uint32_t* out = &FResult[static_cast<size_t>(targetRow) * FTargetWidth];
  for (int c = 0; c < FTargetWidth; ++c)
    out[c] = Pack(&FAccumulated[0][static_cast<size_t>(c) * 4], scale);
}

std::vector<uint32_t> AreaScale(const uint32_t* pixels, int width, int height, int targetWidth,
                                int targetHeight) {
  TAreaScaler scaler(width, height, targetWidth, targetHeight);
  for (int y = 0; y < height; ++y) scaler.AddRow(pixels + static_cast<size_t>(y) * width);
  return scaler.TakeResult();
}

}  // namespace glint
