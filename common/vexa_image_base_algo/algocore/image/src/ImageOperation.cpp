/*
 * Lays out frames in the Image record and moves their bytes between records, flat buffers and
 * files. A format maps to one, two or three planes. geometryOf gives each plane its dimensions and
 * a stride * scanLine size, with chroma planes halved. describable refuses dimensions below 1 and
 * sizes the record's fields cannot hold. applyGeometry then writes the record and, when given a
 * buffer, points the planes at consecutive offsets in it. The copy functions walk planes in index
 * order and treat a flat buffer as the planes packed back to back. freeImage releases only plane
 * 0's pointer, which is the start of the single buffer that createImage lays out.
 */
#include "ImageOperation.h"

#include <climits>
#include <cstring>

#include "ALGOGalloc.h"
#include "FileOperation.h"
#include "LogPrintf.h"
#include "SDKStatusCode.h"

namespace lmve {

namespace {

// This is the size of Image::planes. A record with more planes is refused by planesReadable and
// checkImage, and is clamped when printed.
constexpr uint32_t kMaxPlanes = 4;

enum class Layout { kOnePlane, kTwoPlanes, kThreePlanes };

// RGB formats, and any value not listed here, are laid out as one plane.
Layout layoutOf(int format) {
  switch (format) {
    case IMAGE_FORMAT_YUV420_PLANAR_A:
    case IMAGE_FORMAT_YUV420_PLANAR_B:
      return Layout::kThreePlanes;
    case IMAGE_FORMAT_YUV420_SEMIPLANAR_A:
    case IMAGE_FORMAT_YUV420_SEMIPLANAR_B:
    case IMAGE_FORMAT_YUV420_SEMIPLANAR_C:
    case IMAGE_FORMAT_YUV420_SEMIPLANAR_D:
      return Layout::kTwoPlanes;
    default:
      return Layout::kOnePlane;
  }
}

// Sizes are kept in 64 bits, so fitsRecord can see a product too large for the record before
// anything is narrowed.
struct PlaneGeometry {
  uint32_t count;
  int32_t width[kMaxPlanes], height[kMaxPlanes], stride[kMaxPlanes], scanLine[kMaxPlanes];
  int64_t size[kMaxPlanes];
  int64_t total;
};

PlaneGeometry geometryOf(int width, int height, int stride, int scanLine, int format) {
  PlaneGeometry g{};
  auto add = [&g](int32_t w, int32_t h, int32_t s, int32_t l) {
    const uint32_t i = g.count++;
    g.width[i] = w;
    g.height[i] = h;
    g.stride[i] = s;
    g.scanLine[i] = l;
    // The size counts padding columns and rows, because it is stride times scanLine rather than
    // width times height.
    g.size[i] = static_cast<int64_t>(s) * l;
    g.total += g.size[i];
  };
  // Halving is unsigned division, so odd values round down: 1081 becomes 540.
  const auto half = [](int v) { return static_cast<int32_t>(static_cast<uint32_t>(v) / 2); };
  add(width, height, stride, scanLine);
  switch (layoutOf(format)) {
    case Layout::kThreePlanes:
      // Planar formats get two quarter-size chroma planes. For width 1920, height 1080, stride
      // 1920 and scanLine 1088, that is 2088960 luma bytes plus two planes of 960 * 544 = 522240
      // bytes, 3133440 in total.
      add(half(width), half(height), half(stride), half(scanLine));
      add(half(width), half(height), half(stride), half(scanLine));
      break;
    case Layout::kTwoPlanes:
      // Semi-planar chroma keeps full width and stride and half the rows. The same frame gets 1920
      // * 544 = 1044480 bytes.
      add(width, half(height), stride, half(scanLine));
      break;
    case Layout::kOnePlane:
      break;
  }
  return g;
}

// Plane sizes are int32 fields and the total a uint32 field: a geometry whose
// sizes do not fit cannot be described by the record.
bool fitsRecord(const PlaneGeometry& g) {
  for (uint32_t i = 0; i < g.count; ++i)
    if (g.size[i] > INT32_MAX) return false;
  return g.total <= static_cast<int64_t>(UINT32_MAX);
}

// Plane geometry of a frame whose dimensions are all positive and whose sizes
// the record can hold; false otherwise.
bool describable(int width, int height, int stride, int scanLine, int format, PlaneGeometry& g) {
  if (width < 1 || height < 1 || stride < 1 || scanLine < 1) return false;
  g = geometryOf(width, height, stride, scanLine, format);
  return fitsRecord(g);
}

void applyGeometry(Image* image, const PlaneGeometry& g, int width, int height, int format,
                   uint8_t* buffer) {
  image->format = format;
  image->imageWidth = width;
  image->imageHeight = height;
  // The product is taken in 64 bits, then narrowed to the int32 field.
  image->pixelCount = static_cast<int32_t>(static_cast<int64_t>(width) * height);
  // Every laid-out record gets bufferType 3 and orientation 0.
  image->bufferType = 3;
  image->orientation = 0;
  image->numPlane = g.count;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < g.count; ++i) {
    ImagePlane& p = image->planes[i];
    p.width = g.width[i];
    p.height = g.height[i];
    p.stride = g.stride[i];
    p.scanLine = g.scanLine[i];
    p.planeSize = static_cast<int32_t>(g.size[i]);
    // With no buffer, the existing data pointers stay as they were. Otherwise plane i starts after
    // the sizes of all earlier planes.
    if (buffer) p.data = buffer + offset;
    // fitsRecord has bounded the total by UINT32_MAX, so this offset cannot wrap.
    offset += static_cast<uint32_t>(g.size[i]);
  }
  image->totalSize = static_cast<uint32_t>(g.total);
}

// Clamping keeps printing from reading past the planes array when numPlane is corrupt.
uint32_t planeCount(const Image& image) {
  return image.numPlane < kMaxPlanes ? image.numPlane : kMaxPlanes;
}

bool planesReadable(const Image& image) {
  if (image.numPlane > kMaxPlanes) return false;
  for (uint32_t i = 0; i < image.numPlane; ++i)
    if (image.planes[i].data == nullptr && image.planes[i].planeSize != 0) return false;
  return true;
}

}  // namespace

int setImage(Image* image, int width, int height, int stride, int scanLine,
             ImageFormatType format) {
  PlaneGeometry g{};
  if (image == nullptr || !describable(width, height, stride, scanLine, format, g)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "error : image %p w %d h %d stride %d scanLine %d",
             static_cast<void*>(image), width, height, stride, scanLine);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  // A null buffer makes this a sizing pass only: the plane pointers are not touched.
  applyGeometry(image, g, width, height, format, nullptr);
  return SDK_SUCCESS;
}

int setImage(Image* image, void* buffer, int width, int height, int stride, int scanLine,
             ImageFormatType format) {
  PlaneGeometry g{};
  if (image == nullptr || buffer == nullptr ||
      !describable(width, height, stride, scanLine, format, g)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "error : image %p pBuffer %p w %d h %d stride %d scanLine %d",
             static_cast<void*>(image), buffer, width, height, stride, scanLine);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  applyGeometry(image, g, width, height, format, static_cast<uint8_t*>(buffer));
  return SDK_SUCCESS;
}

int setImage(Image* image, int width, int height, ImageFormatType format) {
  int stride = width;
  // Formats 10 to 24 get stride = width; any other format gets twice the width, so width 1920 with
  // format 5 gives stride 3840. The scan line is the height. A doubled width above INT_MAX becomes
  // -1, which describable refuses.
  if (format < 10 || format > 24) {
    const int64_t doubled = static_cast<int64_t>(width) * 2;
    stride = doubled > INT_MAX ? -1 : static_cast<int>(doubled);
    LMVE_LOG(LOG_LEVEL_INFO, "format %d and change stride %d", static_cast<int>(format), stride);
  }
  return setImage(image, width, height, stride, height, format);
}

int setImage(Image& image, int width, int height, int stride, int scanLine,
             ImageFormatType format) {
  return setImage(&image, width, height, stride, scanLine, format);
}

int setImage(Image& image, void* buffer, int width, int height, int stride, int scanLine,
             ImageFormatType format) {
  return setImage(&image, buffer, width, height, stride, scanLine, format);
}

int setImage(Image& image, int width, int height, ImageFormatType format) {
  return setImage(&image, width, height, format);
}

Image* createImage(void* buffer, int width, int height, int stride, int scanLine,
                   ImageFormatType format) {
  // Checked before anything is allocated, so bad sizes cost no allocation.
  if (width < 1 || height < 1 || stride < 1 || scanLine < 1) {
    LMVE_LOG(LOG_LEVEL_ERROR, "error w %d h %d stride %d scan_line %d", width, height, stride,
             scanLine);
    return nullptr;
  }
  Image* image = static_cast<Image*>(Native::malloc(sizeof(Image), LMVE_FILENAME, __LINE__));
  if (image == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "malloc error");
    return nullptr;
  }
  // Zeroing leaves every plane pointer null before layout.
  std::memset(image, 0, sizeof(Image));
  bool ownBuffer = false;
  if (buffer == nullptr) {
    // This first pass only sizes the layout, so the buffer allocated below is exactly totalSize
    // bytes.
    if (setImage(image, width, height, stride, scanLine, format) != SDK_SUCCESS) {
      Native::free(image, LMVE_FILENAME, __LINE__);
      return nullptr;
    }
    buffer = Native::malloc(image->totalSize, LMVE_FILENAME, __LINE__);
    if (buffer == nullptr) {
      LMVE_LOG(LOG_LEVEL_ERROR, "malloc buffer failed");
      Native::free(image, LMVE_FILENAME, __LINE__);
      return nullptr;
    }
    ownBuffer = true;
  }
  // This second pass points the planes into the buffer. ownBuffer decides whether a failure also
  // frees it; a buffer the caller passed in is not freed here.
  if (setImage(image, buffer, width, height, stride, scanLine, format) != SDK_SUCCESS) {
    if (ownBuffer) Native::free(buffer, LMVE_FILENAME, __LINE__);
    Native::free(image, LMVE_FILENAME, __LINE__);
    return nullptr;
  }
  return image;
}

Image* createImage(void* buffer, int width, int height, ImageFormatType format) {
  // Stride equals width and scanLine equals height, so rows are tightly packed.
  return createImage(buffer, width, height, width, height, format);
}

int readImage(const char* path, Image* image, int width, int height, int stride, int scanLine,
              ImageFormatType format) {
  if (path == nullptr || image == nullptr || width < 1 || height < 1 || stride < 1 ||
      scanLine < 1) {
    LMVE_LOG(LOG_LEVEL_ERROR, "error : path %p image %p w %d h %d stride %d scanLine %d",
             static_cast<const void*>(path), static_cast<void*>(image), width, height, stride,
             scanLine);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  int length = 0;
  char* buffer = freadFile(path, length);
  // If the file cannot be read, setImage with a null buffer logs, returns SDK_INPUT_ARGUMENT_ERR
  // and leaves the record unchanged.
  if (buffer == nullptr) return setImage(image, buffer, width, height, stride, scanLine, format);
  // Lay out a copy first: a file shorter than the layout is refused before
  // the caller's record is touched.
  Image laid = *image;
  // laid starts as a copy of the caller's record, so fields the layout does not set carry over to
  // it.
  int ret = setImage(&laid, buffer, width, height, stride, scanLine, format);
  // The comparison is made in 64 bits. Example: a 3000000-byte file for a layout needing 3133440
  // bytes is refused, and the file buffer is freed.
  if (ret == SDK_SUCCESS && static_cast<int64_t>(laid.totalSize) > length) {
    LMVE_LOG(LOG_LEVEL_ERROR, "file %s holds %d bytes, image needs %u", path, length,
             laid.totalSize);
    ret = SDK_INPUT_ARGUMENT_ERR;
  }
  if (ret != SDK_SUCCESS) {
    Native::free(buffer, LMVE_FILENAME, __LINE__);
    return ret;
  }
  *image = laid;
  return SDK_SUCCESS;
}

int readImage(const char* path, Image& image, int width, int height, int stride, int scanLine,
              ImageFormatType format) {
  return readImage(path, &image, width, height, stride, scanLine, format);
}

int copyToImage(const Image* source, Image* destination) {
  // Refuse before the first write: a missing record, a plane count beyond the
  // record, or a plane with bytes to copy and no pixels on either side.
  bool ok = source != nullptr && destination != nullptr && planesReadable(*source);
  // Destination planes must already hold each source plane's planeSize bytes; only their pointers
  // are checked.
  for (uint32_t i = 0; ok && i < source->numPlane; ++i)
    ok = source->planes[i].planeSize == 0 || destination->planes[i].data != nullptr;
  if (!ok) {
    LMVE_LOG(LOG_LEVEL_ERROR, "pIn %p pOut %p", static_cast<const void*>(source),
             static_cast<void*>(destination));
    return SDK_INPUT_ARGUMENT_ERR;
  }
  destination->imageWidth = source->imageWidth;
  destination->imageHeight = source->imageHeight;
  destination->numPlane = source->numPlane;
  destination->format = source->format;
  destination->bufferType = source->bufferType;
  destination->orientation = source->orientation;
  destination->pixelCount = source->pixelCount;
  destination->totalSize = source->totalSize;
  // Destination data pointers are kept; only metadata and bytes are copied. Destination planes at
  // or above the source's numPlane are left as they were.
  for (uint32_t i = 0; i < source->numPlane; ++i) {
    const ImagePlane& s = source->planes[i];
    ImagePlane& d = destination->planes[i];
    d.width = s.width;
    d.height = s.height;
    d.stride = s.stride;
    d.scanLine = s.scanLine;
    d.reserved = s.reserved;
    d.planeSize = s.planeSize;
    if (s.planeSize != 0)
      std::memcpy(d.data, s.data, static_cast<uint32_t>(s.planeSize));
  }
  return SDK_SUCCESS;
}

int copyToImage(const Image& source, Image& destination) {
  return copyToImage(&source, &destination);
}

int copyBufferToImage(void* buffer, const Image* image) {
  if (buffer == nullptr || image == nullptr || !planesReadable(*image)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "pBuffer %p pOut %p", buffer, static_cast<const void*>(image));
    return SDK_INPUT_ARGUMENT_ERR;
  }
  // The buffer is read as planes packed in order. For a semi-planar frame with stride 1920 and
  // scanLine 1088, plane 1 is read from offset 2088960.
  size_t offset = 0;
  for (uint32_t i = 0; i < image->numPlane; ++i) {
    const uint32_t n = static_cast<uint32_t>(image->planes[i].planeSize);
    if (n) std::memcpy(image->planes[i].data, static_cast<uint8_t*>(buffer) + offset, n);
    offset += n;
  }
  return SDK_SUCCESS;
}

int copyBufferToImage(void* buffer, const Image& image) { return copyBufferToImage(buffer, &image); }

int copyToBuffer(const Image& image, void* buffer) {
  if (buffer == nullptr || !planesReadable(image)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "pBuffer %p pIn %p", buffer, static_cast<const void*>(&image));
    return SDK_INPUT_ARGUMENT_ERR;
  }
  // The packing matches copyBufferToImage, so a buffer written here can be copied back with it.
  size_t offset = 0;
  for (uint32_t i = 0; i < image.numPlane; ++i) {
    const uint32_t n = static_cast<uint32_t>(image.planes[i].planeSize);
    if (n) std::memcpy(static_cast<uint8_t*>(buffer) + offset, image.planes[i].data, n);
    offset += n;
  }
  return SDK_SUCCESS;
}

int copyValidDataToBuffer(const Image& image, void* buffer) {
  if (buffer == nullptr || !planesReadable(image)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "pBuffer %p pIn %p", buffer, static_cast<const void*>(&image));
    return SDK_INPUT_ARGUMENT_ERR;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // When plane 0 has no padding, whole planes are copied as they are, the chroma planes included.
  if (image.imageWidth == image.planes[0].stride && image.imageHeight == image.planes[0].scanLine) {
    return copyToBuffer(image, buffer);
  }
  size_t offset = 0;
  for (uint32_t i = 0; i < image.numPlane; ++i) {
    const ImagePlane& p = image.planes[i];
    // A plane with no positive width or height is skipped and takes no space in the output.
    if (p.width <= 0 || p.height <= 0) continue;
    // Rows wider than the stride would read into the next row's bytes twice
    // and past the plane at the end.
    if (p.width > p.stride || static_cast<int64_t>(p.stride) * (p.height - 1) + p.width >
                                  static_cast<uint32_t>(p.planeSize)) {
      LMVE_LOG(LOG_LEVEL_ERROR, "plane.[%d](w:%d h:%d stride:%d plane_size:%d) does not fit", i,
               p.width, p.height, p.stride, p.planeSize);
      return SDK_INPUT_ARGUMENT_ERR;
    }
    // Rows are packed: row r is read at r * stride and written at r * width. With width 1920 and
    // stride 2048, row 1 is read from byte 2048 and written at byte 1920.
    for (int r = 0; r < p.height; ++r)
      std::memcpy(out + offset + static_cast<size_t>(r) * p.width,
                  static_cast<const uint8_t*>(p.data) + static_cast<size_t>(r) * p.stride,
                  static_cast<size_t>(p.width));
    offset += static_cast<size_t>(p.width) * p.height;
  }
  return SDK_SUCCESS;
}

int freeImage(Image& image) {
  // Only plane 0 is freed, because the planes laid out by applyGeometry share one buffer that
  // starts there. Clearing the pointer makes a second call do nothing.
  if (image.planes[0].data != nullptr) {
    Native::free(image.planes[0].data, LMVE_FILENAME, __LINE__);
    image.planes[0].data = nullptr;
  }
  return SDK_SUCCESS;
}

int freeImage(Image* image) {
  // A null record is accepted as a no-op success.
  if (image == nullptr) return SDK_SUCCESS;
  // The pixel buffer is released before the record that points to it.
  freeImage(*image);
  Native::free(image, LMVE_FILENAME, __LINE__);
  return SDK_SUCCESS;
}

int writeImage(const char* path, const Image* image) {
  // checkImage guarantees every plane has non-null data and a nonzero size. Planes are appended to
  // the file in order, and a failed write leaves the earlier planes written.
  if (checkImage(image) != SDK_SUCCESS) return SDK_INPUT_ARGUMENT_ERR;
  for (uint32_t i = 0; i < image->numPlane; ++i) {
    const int ret = writeFileAdd(path, image->planes[i].data, image->planes[i].planeSize);
    if (ret != SDK_SUCCESS) {
      LMVE_LOG(LOG_LEVEL_ERROR, "%d %s", ret, statusToString(ret));
      return ret;
    }
  }
  return SDK_SUCCESS;
}

int writeImage(const char* path, const Image& image) { return writeImage(path, &image); }

int checkImage(const Image* image) {
  if (image == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "image is null");
    return SDK_INPUT_BUFFER_NULL_ERR;
  }
  // Width and height are refused only when zero.
  if (image->imageWidth == 0 || image->imageHeight == 0 || image->numPlane > kMaxPlanes) {
    LMVE_LOG(LOG_LEVEL_ERROR, "image err: w %d * h %d numPlane %d", image->imageWidth,
             image->imageHeight, static_cast<int>(image->numPlane));
    return SDK_IMAGE_SIZE_ERR;
  }
  for (uint32_t i = 0; i < image->numPlane; ++i) {
    const ImagePlane& p = image->planes[i];
    // Stride and scan line are compared with width and height as unsigned values.
    if (p.width == 0 || p.height == 0 ||
        static_cast<uint32_t>(p.stride) < static_cast<uint32_t>(p.width) ||
        static_cast<uint32_t>(p.scanLine) < static_cast<uint32_t>(p.height) ||
        p.data == nullptr || p.planeSize == 0) {
      LMVE_LOG(LOG_LEVEL_INFO,
               "plane.[%d](w:%d h:%d stride:%d scanline:%d data:%p plane_size:%d)",
               static_cast<int>(i), p.width, p.height, p.stride, p.scanLine, p.data, p.planeSize);
      // Every plane fault, not only a null pointer, is reported with this code.
      return SDK_INPUT_BUFFER_NULL_ERR;
    }
  }
  return SDK_SUCCESS;
}

int checkImage(const Image& image) { return checkImage(&image); }

int printfImage(const Image* image, const char* label, int number, const char* text) {
  if (image == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "algo: image:%p \n", static_cast<const void*>(image));
    return SDK_INPUT_ARGUMENT_ERR;
  }
  // A null label or text prints as an empty string.
  if (label == nullptr) label = "";
  if (text == nullptr) text = "";
  LMVE_LOG(LOG_LEVEL_INFO,
           "[%s] %d %s num_plane %d bufferType %d orientation %d image_info(%d %d %d %d) format %d",
           label, number, text, static_cast<int>(image->numPlane), image->bufferType,
           image->orientation, image->imageWidth, image->imageHeight, image->pixelCount,
           static_cast<int>(image->totalSize), image->format);
  for (uint32_t i = 0; i < planeCount(*image); ++i) {
    const ImagePlane& p = image->planes[i];
    LMVE_LOG(LOG_LEVEL_INFO,
             "[%s] %d %s plane.[%d](w:%d h:%d stride:%d scanline:%d data:%p plane_size:%d)", label,
             number, text, static_cast<int>(i), p.width, p.height, p.stride, p.scanLine, p.data,
             p.planeSize);
  }
  return SDK_SUCCESS;
}

int printfImage(const Image& image, const char* label, int number, const char* text) {
  return printfImage(&image, label, number, text);
}

int checkImageListValid(InputImage* list) {
  // A null list, or null images with a nonzero count, is a null-buffer error; an empty list is an
  // argument error.
  if (list == nullptr || (list->images == nullptr && list->imageNum != 0)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Invalid pListImage :%p", static_cast<void*>(list));
    return SDK_INPUT_BUFFER_NULL_ERR;
  }
  if (list->imageNum == 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Invalid inputImage imageNum :%d", static_cast<int>(list->imageNum));
    return SDK_INPUT_ARGUMENT_ERR;
  }
  for (uint32_t i = 0; i < list->imageNum; ++i) {
    const int ret = checkImage(&list->images[i]);
    if (ret != SDK_SUCCESS) {
      LMVE_LOG(LOG_LEVEL_ERROR, "Invalid input Image id:%d, ret:%s", static_cast<int>(i),
               statusToString(ret));
      // The first bad image stops the check. Its own code is logged, and SDK_INPUT_BUFFER_NULL_ERR
      // is returned.
      return SDK_INPUT_BUFFER_NULL_ERR;
    }
  }
  return SDK_SUCCESS;
}

int align(int value, int alignment) {
  // Values below 1 are returned unchanged. Example: align(1081, 16) = (1081 + 15) / 16 * 16 = 68 *
  // 16 = 1088.
  if (value <= 0 || alignment <= 0) return value;
  const int64_t up = (static_cast<int64_t>(value) + alignment - 1) / alignment * alignment;
  // No multiple above the value fits an int: leave the value as it is.
  return up > INT_MAX ? value : static_cast<int>(up);
}

}  // namespace lmve
