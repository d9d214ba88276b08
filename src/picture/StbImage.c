/* stb_image, compiled once with only the readers that we use it for: where WIC declines
   PSD and PSB, TGA, Radiance HDR and binary PNM. Nothing is read through stdio; what a file
   claims is bounded before it is decoded (StbDecoder.cpp), and here once more. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PSD
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS (1 << 19)
#include <stb_image.h>
