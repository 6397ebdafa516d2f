// The Image record that crosses the exported interface, and its helpers.
#pragma once

#include <cstddef>
#include <cstdint>

enum ImageFormatType : int32_t {
  IMAGE_FORMAT_YUV420_PLANAR_A = 2,
  IMAGE_FORMAT_YUV420_PLANAR_B = 3,
  IMAGE_FORMAT_YUV420_SEMIPLANAR_A = 5,
  IMAGE_FORMAT_YUV420_SEMIPLANAR_B = 6,
  IMAGE_FORMAT_RGB888 = 7,
  IMAGE_FORMAT_RGBA8888 = 8,
  IMAGE_FORMAT_YUV420_SEMIPLANAR_C = 9,
  IMAGE_FORMAT_YUV420_SEMIPLANAR_D = 10,
  IMAGE_FORMAT_RGBA1010102 = 15,
};

struct ImagePlane {
  int32_t width;      // samples (bytes for the 8-bit YUV layouts)
  int32_t height;     // rows holding image data
  int32_t stride;     // bytes from one row to the next
  int32_t scanLine;   // rows allocated
  int32_t planeSize;  // bytes, used as an unsigned count
  int32_t reserved;
  void* data;
};

struct Image {
  int32_t imageWidth;
  int32_t imageHeight;
  uint32_t numPlane;  // 0 to 4
  int32_t pixelCount;
  uint32_t totalSize;
  int32_t bufferType;
  int32_t orientation;
  int32_t format;  // an ImageFormatType value
  ImagePlane planes[4];
  uint8_t reserved[8];
};

struct InputImage {
  Image* images;
  uint32_t imageNum;
};

// The layout is part of the exported interface.
static_assert(sizeof(void*) != 8 || sizeof(ImagePlane) == 32, "ImagePlane layout");
static_assert(sizeof(void*) != 8 || sizeof(Image) == 168, "Image layout");
static_assert(offsetof(Image, planes) == 32, "Image layout");
static_assert(offsetof(ImagePlane, planeSize) == 16, "ImagePlane layout");
static_assert(sizeof(void*) != 8 || offsetof(ImagePlane, data) == 24, "ImagePlane layout");
static_assert(sizeof(void*) != 8 || offsetof(Image, reserved) == 160, "Image layout");

namespace lmve {

int setImage(Image* image, int width, int height, int stride, int scanLine, ImageFormatType format);
int setImage(Image* image, void* buffer, int width, int height, int stride, int scanLine,
             ImageFormatType format);
int setImage(Image* image, int width, int height, ImageFormatType format);
int setImage(Image& image, int width, int height, int stride, int scanLine, ImageFormatType format);
int setImage(Image& image, void* buffer, int width, int height, int stride, int scanLine,
             ImageFormatType format);
int setImage(Image& image, int width, int height, ImageFormatType format);

// A tracked record laid out over buffer, or over a new tracked buffer when
// buffer is null. Null on failure.
Image* createImage(void* buffer, int width, int height, int stride, int scanLine,
                   ImageFormatType format);
Image* createImage(void* buffer, int width, int height, ImageFormatType format);

// The file must hold at least the layout's totalSize bytes.
int readImage(const char* path, Image* image, int width, int height, int stride, int scanLine,
              ImageFormatType format);
int readImage(const char* path, Image& image, int width, int height, int stride, int scanLine,
              ImageFormatType format);

int copyToImage(const Image* source, Image* destination);
int copyToImage(const Image& source, Image& destination);
int copyBufferToImage(void* buffer, const Image* image);
int copyBufferToImage(void* buffer, const Image& image);
int copyToBuffer(const Image& image, void* buffer);
int copyValidDataToBuffer(const Image& image, void* buffer);

// Release plane 0's tracked buffer (and, for the pointer form, the record).
int freeImage(Image& image);
int freeImage(Image* image);

int writeImage(const char* path, const Image* image);
int writeImage(const char* path, const Image& image);
int checkImage(const Image* image);
int checkImage(const Image& image);
int printfImage(const Image* image, const char* label, int number, const char* text);
int printfImage(const Image& image, const char* label, int number, const char* text);
int checkImageListValid(InputImage* list);

int align(int value, int alignment);

// P010 sample converters: (stride * scanLine * 3) / 32 steps of 8 samples.
int p010MSB2nv12(uint16_t* p10, uint8_t* nv12, uint32_t w, uint32_t h, uint32_t stride,
                 uint32_t scanLine, uint32_t p010Stride, uint32_t p010ScanLine);
int p010LSB2nv12(uint16_t* p10, uint8_t* nv12, uint32_t w, uint32_t h, uint32_t stride,
                 uint32_t scanLine, uint32_t p010Stride, uint32_t p010ScanLine);
int p010MSB2LSB(uint16_t* msb, uint16_t* lsb, uint32_t w, uint32_t h, uint32_t stride,
                uint32_t scanLine);
int LSB2p010MSB(uint16_t* lsb, uint16_t* msb, uint32_t w, uint32_t h, uint32_t stride,
                uint32_t scanLine);

}  // namespace lmve
