// Face utilities of the face stage: face lists and their filters, face
// geometry, work images and masks, repacking, dequantisation and a set of
// diagnostic helpers.
#pragma once

#include <cstdint>
#include <string>

#include "ImageOperation.h"
#include "features/strategy/FaceAIGCGalleryParam.h"
#include "qel/types.h"

// Fixes the length of sFaceInfo::faces, so one list holds at most 30 entries; nothing in the
// struct grows, so code that fills a list has to stop there.
constexpr int kFaceListCapacity = 30;
// Side of the square per-face mask: 256 x 256 = 65536 bytes stored inline in every
// sSingleFaceInfo.
constexpr int kFaceMaskSide = 256;

// Integer box given by its top-left corner and its size; the eye-box, paste and expandRoi helpers
// take boxes in this form.
struct sRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// One face entry. Its three pointer fields are the buffers releaseFaceList frees. Assigning one
// entry to another copies only those pointers, so the copy and the source then share the same
// buffers and only one of them may be released.
struct sSingleFaceInfo {
    int32_t faceIndex;       // index in the request's faces
    sFaceREVAVadaRect rect;  // detector box
    float yaw;
    float roll;
    float pitch;
    int32_t landmarkNum;
    int32_t* pointsX;        // 16 values; x at even indices
    int32_t* pointsY;        // 16 values; y at odd indices
    uint8_t* occlusion;      // landmarkNum flags
    uint8_t isMotionBlur;
    int32_t blurLevel;
    int32_t noiseLevel;
    int32_t lossyLevel;
    float alpha;             // blend weight of the restored face
    sFaceREVAVadaRect cropBox;
    sFaceREVAVadaRect pasteBox;
    // Because the mask sits inside the struct rather than behind a pointer, each entry is over 64
    // KiB.
    uint8_t mask[kFaceMaskSide * kFaceMaskSide];
    uint8_t hasMask;
    uint8_t isOccluded;
    int32_t blendMode;
};

// Holds all 30 entries inline, so one sFaceInfo takes about 30 x 64 KiB, close to 2 MB; a local
// variable of this type can exhaust a small thread stack.
struct sFaceInfo {
    int32_t faceNum;
    int32_t orientation;
    int32_t iso;
    // The type itself does not tie faceNum to the array length, so code that reads faces must keep
    // it within kFaceListCapacity.
    sSingleFaceInfo faces[kFaceListCapacity];
};

// ---- filtering and blur levels ----
// SDK_SUCCESS, or SDK_MEMORY_ALLOCATE_ERR when a valid face's entry could not
// be made (the list then holds the faces before it).
int filter_face_info_gallery(Image* image, sFaceAIGCGalleryInParam* inParam, sFaceInfo* list,
                             int minSize, int maxSize);
// SDK_SUCCESS, or SDK_MEMORY_ALLOCATE_ERR when an entry could not be made.
int filter_face_info_blur_level_gallery(sFaceInfo* in, sFaceInfo* out, int width, int height,
                                        int maxFaces, float exposureTime, int cameraMode,
                                        float zoomValue);
void check_occulusion(bool* flags, int landmarkNum, float* score1, float* score2);
// The two overloads differ in how they take landmarks. This one takes a single int array. The next
// takes separate x and y arrays with an explicit count. Both report their result only through
// ratio.
void check_angle(int* points, int orientation, int width, int height, float* ratio);
void check_angle(int* xs, int* ys, int landmarkNum, int orientation, int width, int height,
                 float* ratio);
bool check_faceinfo(sFaceAIGCGalleryProcessFace* face, int unused);
// The two eye boxes of the pre-blur and whether each is pasted back.
int preblur_eye_boxes(int size, sSingleFaceInfo* face, bool fixedEyes, sRect boxes[2],
                      bool pasteBack[2]);
int modelinfer_preblur(uint8_t* image, int size, sSingleFaceInfo* face, int* unused,
                       bool fixedEyes);
void sort_faceroi_by_area(sFaceInfo* list);
void get_occlusion_face(sFaceInfo* list);
float sigmoid(float x);
int calc_mean(uint8_t* data, int stride, int unused, int x0, int x1, int y0, int y1);
int calc_lightness_rgba(Image* image, sFaceREVAVadaRect roi, int& lightness, int unused);
// Frees the three buffers of every entry and empties the list.
void releaseFaceList(sFaceInfo* list);

// ---- geometry ----
void adjust_box(sFaceREVAVadaRect* unused, sFaceREVAVadaRect* crop, sFaceREVAVadaRect* paste,
                int orientation, int* pointsX, int* pointsY, int landmarkNum, float yaw,
                float roll, float pitch, int width, int height, bool flag);
// Overload for a whole list. The other two work on one face's boxes, and on the request's faces
// with caller-supplied crop and paste arrays.
void adjust_box(sFaceInfo* list, int width, int height, bool flag);
void adjust_box(sFaceAIGCGalleryInParam* inParam, sFaceREVAVadaRect* crops,
                sFaceREVAVadaRect* pastes, int width, int height, bool flag);
// The matrices come back only through M and Minv, which the caller provides and must size.
int cal_homo_matrix(float* src, float* dst, float* M, float* Minv);
int crop_resize_rotate_ffd(float* src, float* dst, int count, qel::RMTMode mode, int unused0,
                           int unused1, int W, int H, int cropX, int cropY, int cropWidth,
                           int cropHeight);
int crop_resize_rotate_rect(qel::RMTMode mode, int srcWidth, int srcHeight, int dstWidth,
                            int dstHeight, int cropX, int cropY, int cropWidth, int cropHeight,
                            sFaceREVAVadaRect rect, sFaceREVAVadaRect* out);
int getFaceRoi_RGBA(Image* image, uint8_t* dstRGB, uint8_t* unused, sFaceREVAVadaRect roi,
                    int dstW, int dstH, int channels, int orientation, std::string tag);
int rotateFaceToUpright(int orientation, uint8_t* src, uint8_t* dst, int width, int height,
                        int srcStride, int dstStride);
int rotateFaceToOriginal(int orientation, uint8_t* src, uint8_t* dst, int width, int height,
                         int srcStride, int dstStride);
// Gives three results: the bool return, plus angle and warp written through the references.
bool get_warp_flag(float* points, qel::RMTMode mode, int W, int H, float& angle, bool& warp);
float fast_atan2(float y, float x);
int safe_even_check(int value, int low, int high);

// ---- work images, masks, repacking ----
void prepareImageData(Image* image, ImageFormatType format, int width, int height, int stride,
                      int scanLine);
void releaseImageData(Image* image);
int split_merge_RGBA(uint8_t* rgba, uint8_t* rgb, uint8_t* unused, int width, int height,
                     bool toRGBA);
int soften_mask(uint8_t* mask, uint8_t* dst, int width, int height, int border, int radius);
void initYuvMemory(Image* image, ImageFormatType format, int width, int height, int stride,
                   int scanLine);
void releaseYuvMemory(Image* image);
int yuv2rgba(Image* src, Image* dst, bool toRGBA);

// ---- dequantisation ----
void outputDequant(unsigned char* output, unsigned char* input, int count, float gain,
                   float offset);

// ---- diagnostics ----
void draw_point(unsigned char* image, int width, int height, int channels, int x, int y,
                int radius, int* color);
// Three overloads take the landmarks in different forms: one float array, separate int x and y
// arrays, or x and y arrays with a bool flag per point.
int draw_landmark(unsigned char* image, int width, int height, int channels, float* points,
                  int count, int radius);
int draw_landmark(unsigned char* image, int width, int height, int channels, int* xs, int* ys,
                  int count, int radius);
int draw_landmark(unsigned char* image, int width, int height, int channels, int* xs, int* ys,
                  bool* flags, int count, int radius);
int draw_rect(unsigned char* image, int width, int height, int channels, int* box, int unused,
              int radius, int halfWidth, int* color);
int yuv2bgr(Image* image, unsigned char* dst);
void save_img2file(unsigned char* data, int size, char* path);
double uniform_rand(double low, double high);
double gauss_rand(double mean, double sigma);
void add_noise(unsigned char* image, int width, int height, int channels, double mean,
               double sigma);
// The three paste helpers take their target region as an sRect pointer. They differ in whether the
// source comes as a plane with a mask, as a raw buffer with its own stride, or as a plane of the
// same size.
void paste_gray_with_maskfuse(Image* dst, ImagePlane* mask, ImagePlane* src, sRect* rect,
                              unsigned char* unused);
void paste_gray_with_edgefuse(Image* dst, unsigned char* src, int width, int height,
                              int srcStride, sRect* rect);
void paste_gray_with_edgefuse_same_size_image(ImagePlane* src, ImagePlane* dst, sRect* rect);
int get_virtual_memory();
void expandRoi(sRect* rect, float scale, int width, int height);

// Has only static members and no fields, so it keeps no per-object state. endTrace takes no name,
// so the section it ends can only be matched to a beginTrace by the order of the calls.
class TraceUtils {
public:
    static void beginTrace(const char* name);
    static void endTrace();
};
