// Model files of the stand-in runtime and the operations they select.
//
// A model file is text, one "key value" pair per line, '#' starts a comment:
//
//   VYRA-STANDIN-MODEL 1          first line, exactly
//   op upscale2x                  upscale2x | face_restore | face_seg |
//                                 blur_grade | concat | identity
//   width 448                     operation parameters (see below)
//   input 1204224 2               one line per input, in index order:
//   output 4816896 10             byte size and, optionally, the type code
//                                 the caller must pass
//
// Parameters per operation:
//   upscale2x     width height channels sample(u8|u16) interp(nearest|bilinear)
//                 one input of w*h*c samples, one output of 2w*2h*c samples
//   face_restore  width height channels mode(identity|enhance|mark)
//                 one input and one output of w*h*c bytes; mark returns the
//                 input with solid squares of side 2*radius+1 (radius, default
//                 4) painted at the places of its "mark x y r g b" lines
//   face_seg      width height channels [mode(ellipse|bright)]
//                 one input of w*h*c bytes, one mask output of w*h bytes:
//                 ellipse, a fixed face-shaped ellipse; bright, 255 where the
//                 mean of a pixel's channels is 128 or more
//   blur_grade    width height mode(sharpness|fixed) [level 0..8]
//                 one luma input of w*h bytes, outputs of 9, 1, 5 and 1 bytes
//   concat        any inputs; one output of the summed sizes (inputs in order)
//   identity      one input and one output of the same size
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vyra_standin {

enum class Op { Upscale2x, FaceRestore, FaceSeg, BlurGrade, Concat, Identity };

struct TensorSpec {
  size_t bytes = 0;
  int typeCode = -1;  // -1: any
};

// A square painted into the output of a marking face_restore model; x and y
// are pixel coordinates (pixel centres at whole numbers).
struct Mark {
  float x = 0;
  float y = 0;
  uint8_t rgb[3] = {0, 0, 0};
};

struct Model {
  std::string name;  // base name of the file
  Op op = Op::Identity;
  int width = 0;
  int height = 0;
  int channels = 0;
  int sampleBytes = 1;
  bool bilinear = false;
  bool enhance = false;
  bool bright = false;  // face_seg: mask from the input's brightness
  int markRadius = 4;
  std::vector<Mark> marks;  // face_restore: marks painted into the output
  bool fixedLevel = false;
  int level = 0;
  std::vector<TensorSpec> inputs;
  std::vector<TensorSpec> outputs;
};

// Parses a model image; false with a reason when it is malformed or its
// sizes do not fit its operation.
bool parseModel(const std::string& text, const std::string& name, Model* model,
                std::string* error);

// Computes the outputs from the inputs; buffers have the sizes of the model.
void runModel(const Model& model, const std::vector<const uint8_t*>& inputs,
              const std::vector<uint8_t*>& outputs);

}  // namespace vyra_standin
