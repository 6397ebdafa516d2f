/*
 * Parses a line-based text model description into a Model and runs it on byte buffers. parseModel
 * checks the first line and reads key/value, tensor and mark lines. It then requires the keys the
 * chosen op needs, and checkShapes ties every tensor's byte size to width, height, channels and
 * sample size. runModel relies on those checks and dispatches on the op to a CPU kernel that reads
 * the inputs and fills the outputs. The copying paths use memmove and skip the copy when an output
 * is its own input. Integer arithmetic keeps results identical on every machine.
 */
#include "model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vyra_standin {

namespace {

// The first line must equal this exactly, after one trailing carriage return is dropped.
const char kMagic[] = "VYRA-STANDIN-MODEL 1";
// Upper bound of each tensor's byte count: 1 GiB.
const size_t kMaxTensorBytes = size_t(1) << 30;

// Accepts only a whole base-10 number within [lo, hi]; "", "12x" and out-of-range or overflowing
// text fail and leave *out unchanged.
bool parseLong(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Reads the rest of "input <bytes> [<type>]", for example "input 12288 3"; bytes run from 1 to the
// cap, type from 0 to 255, a missing type keeps the spec's default, and any further field fails.
bool parseTensor(std::istringstream& rest, TensorSpec* spec) {
  std::string bytes, type, extra;
  rest >> bytes >> type >> extra;
  long v = 0;
  if (!parseLong(bytes, 1, static_cast<long>(kMaxTensorBytes), &v)) return false;
  spec->bytes = static_cast<size_t>(v);
  if (!type.empty()) {
    long t = 0;
    if (!parseLong(type, 0, 255, &t)) return false;
    spec->typeCode = static_cast<int>(t);
  }
  return extra.empty();
}

// Reads the rest of "mark <x> <y> <r> <g> <b>": coordinates are floats and colours are whole
// numbers from 0 to 255.
bool parseMark(std::istringstream& rest, Mark* mark) {
  std::string x, y, extra;
  long rgb[3] = {0, 0, 0};
  rest >> x >> y;
  char* end = nullptr;
  mark->x = std::strtof(x.c_str(), &end);
  // strtof leaves end at the terminator of an empty string, so emptiness has to be tested on its
  // own.
  if (x.empty() || *end != '\0') return false;
  mark->y = std::strtof(y.c_str(), &end);
  if (y.empty() || *end != '\0') return false;
  for (int k = 0; k < 3; ++k) {
    std::string c;
    rest >> c;
    if (!parseLong(c, 0, 255, &rgb[k])) return false;
    mark->rgb[k] = static_cast<uint8_t>(rgb[k]);
  }
  rest >> extra;
  return extra.empty();
}

// Always returns false, so callers can write return fail(...).
bool fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

// Example: upscale2x at width 4, height 2, 3 channels, u16 needs an input of 4*2*3*2 = 48 bytes
// and an output of 192.
bool checkShapes(Model* m, std::string* error) {
  const size_t w = static_cast<size_t>(m->width);
  const size_t h = static_cast<size_t>(m->height);
  const size_t c = static_cast<size_t>(m->channels);
  auto sizes = [&](size_t nIn, size_t nOut) {
    return m->inputs.size() == nIn && m->outputs.size() == nOut;
  };
  switch (m->op) {
    case Op::Upscale2x:
      if (!sizes(1, 1) || w == 0 || h == 0 || c == 0) return fail(error, "upscale2x shape");
      if (m->inputs[0].bytes != w * h * c * m->sampleBytes ||
          m->outputs[0].bytes != 4 * m->inputs[0].bytes)
        return fail(error, "upscale2x sizes");
      return true;
    case Op::FaceRestore:
      if (!sizes(1, 1) || w == 0 || h == 0 || c == 0) return fail(error, "face_restore shape");
      if (m->inputs[0].bytes != w * h * c || m->outputs[0].bytes != w * h * c)
        return fail(error, "face_restore sizes");
      return true;
    case Op::FaceSeg:
      if (!sizes(1, 1) || w == 0 || h == 0 || c == 0) return fail(error, "face_seg shape");
      if (m->inputs[0].bytes != w * h * c || m->outputs[0].bytes != w * h)
        return fail(error, "face_seg sizes");
      return true;
    case Op::BlurGrade:
      // blur_grade reads one byte per pixel whatever channels says, needs at least 3x3 so
      // sharpness has an interior, and its four outputs match what blurGrade writes.
      if (!sizes(1, 4) || w < 3 || h < 3) return fail(error, "blur_grade shape");
      if (m->inputs[0].bytes != w * h || m->outputs[0].bytes != 9 || m->outputs[1].bytes != 1 ||
          m->outputs[2].bytes != 5 || m->outputs[3].bytes != 1)
        return fail(error, "blur_grade sizes");
      return true;
    case Op::Concat: {
      // The output must hold every input back to back in their listed order.
      if (m->inputs.empty() || m->outputs.size() != 1) return fail(error, "concat shape");
      size_t sum = 0;
      for (const auto& t : m->inputs) sum += t.bytes;
      if (m->outputs[0].bytes != sum) return fail(error, "concat sizes");
      return true;
    }
    case Op::Identity:
      if (!sizes(1, 1) || m->inputs[0].bytes != m->outputs[0].bytes)
        return fail(error, "identity sizes");
      return true;
  }
  // Reached only if op holds a value that is none of the listed cases.
  return fail(error, "unknown op");
}

template <typename T>
void upscaleNearest(const T* src, T* dst, int w, int h, int c) {
  // Each source row is widened once and the odd output row copies the even one.
  const size_t orow = static_cast<size_t>(2 * w) * c;
  for (int y = 0; y < h; ++y) {
    const T* srow = src + static_cast<size_t>(y) * w * c;
    T* drow = dst + 2 * static_cast<size_t>(y) * orow;
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k) drow[2 * x * c + k] = drow[(2 * x + 1) * c + k] = srow[x * c + k];
    std::memcpy(drow + orow, drow, orow * sizeof(T));
  }
}

// Half-pixel-centred 2x bilinear: every output sample lies a quarter pixel
// from its nearest source sample, so the weights are 3/4 and 1/4 per axis;
// integer arithmetic keeps the result identical on every machine.
void taps(int o, int n, int* i0, int* i1) {
  const int i = o / 2;
  if ((o & 1) == 0) {
    *i0 = std::max(i - 1, 0);  // weight 1
    *i1 = i;                   // weight 3
  } else {
    *i0 = std::min(i + 1, n - 1);
    *i1 = i;
  }
}

template <typename T>
void upscaleBilinear(const T* src, T* dst, int w, int h, int c) {
  const int ow = 2 * w;
  for (int y = 0; y < 2 * h; ++y) {
    int yf, yn;
    taps(y, h, &yf, &yn);
    const T* rowFar = src + static_cast<size_t>(yf) * w * c;
    const T* rowNear = src + static_cast<size_t>(yn) * w * c;
    T* drow = dst + static_cast<size_t>(y) * ow * c;
    for (int x = 0; x < ow; ++x) {
      int xf, xn;
      taps(x, w, &xf, &xn);
      for (int k = 0; k < c; ++k) {
        const uint32_t nn = rowNear[xn * c + k], nf = rowNear[xf * c + k];
        const uint32_t fn = rowFar[xn * c + k], ff = rowFar[xf * c + k];
        // The weights 9, 3, 3, 1 are the per-axis 3/4 and 1/4 multiplied and scaled by 16, and +8
        // rounds to nearest; nn = 100 with the rest 0 gives (900 + 8) / 16 = 56.
        const uint32_t sum = 9 * nn + 3 * nf + 3 * fn + ff;
        drow[x * c + k] = static_cast<T>((sum + 8) / 16);
      }
    }
  }
}

void upscale(const Model& m, const uint8_t* in, uint8_t* out) {
  // Two-byte samples are read and written as uint16_t in host byte order.
  if (m.sampleBytes == 2) {
    const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
    uint16_t* d = reinterpret_cast<uint16_t*>(out);
    if (m.bilinear)
      upscaleBilinear(s, d, m.width, m.height, m.channels);
    else
      upscaleNearest(s, d, m.width, m.height, m.channels);
  } else {
    if (m.bilinear)
      upscaleBilinear(in, out, m.width, m.height, m.channels);
    else
      upscaleNearest(in, out, m.width, m.height, m.channels);
  }
}

// Mild unsharp mask: each sample moves away from its 3x3 mean by half the
// difference (edges clamped).
void enhance(const Model& m, const uint8_t* in, uint8_t* out) {
  const int w = m.width, h = m.height, c = m.channels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < c; ++k) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          const int yy = std::min(std::max(y + dy, 0), h - 1);
          for (int dx = -1; dx <= 1; ++dx) {
            const int xx = std::min(std::max(x + dx, 0), w - 1);
            sum += in[(static_cast<size_t>(yy) * w + xx) * c + k];
          }
        }
        const int p = in[(static_cast<size_t>(y) * w + x) * c + k];
        // 9p - sum is nine times the distance from the mean, so dividing by 18 moves it half way
        // out, truncating toward zero; p = 100 among eight neighbours of 50 gives 400 / 18 = 22
        // and 122.
        const int v = p + (9 * p - sum) / 18;
        out[(static_cast<size_t>(y) * w + x) * c + k] =
            static_cast<uint8_t>(std::min(std::max(v, 0), 255));
      }
    }
  }
}

// Solid squares at the model's marks, over a copy of the input.
void paintMarks(const Model& m, const uint8_t* in, uint8_t* out) {
  const int w = m.width, h = m.height, c = m.channels, r = m.markRadius;
  // Starts from the unchanged input, unless the output already is the input.
  if (out != in) std::memmove(out, in, m.outputs[0].bytes);
  for (const Mark& mk : m.marks) {
    // Paints pixels within r of the mark on each axis, clipped to the image: x = 10.5 with r = 2
    // covers columns 9 to 12; only the first three channels are written.
    const int x0 = std::max(0, static_cast<int>(std::ceil(mk.x - r)));
    const int x1 = std::min(w - 1, static_cast<int>(std::floor(mk.x + r)));
    const int y0 = std::max(0, static_cast<int>(std::ceil(mk.y - r)));
    const int y1 = std::min(h - 1, static_cast<int>(std::floor(mk.y + r)));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        for (int k = 0; k < c && k < 3; ++k) out[(static_cast<size_t>(y) * w + x) * c + k] = mk.rgb[k];
  }
}

// 255 where the pixel is bright: the mask follows what the model is shown.
void brightMask(const Model& m, const uint8_t* in, uint8_t* out) {
  const size_t n = static_cast<size_t>(m.width) * m.height;
  const int c = m.channels;
  for (size_t i = 0; i < n; ++i) {
    int sum = 0;
    for (int k = 0; k < c; ++k) sum += in[i * c + k];
    // Bright means the channel mean is at least 128, for example a sum of 384 with 3 channels.
    out[i] = sum >= 128 * c ? 255 : 0;
  }
}

// An upright face-shaped ellipse, a little below the centre: 255 inside.
void faceMask(const Model& m, uint8_t* out) {
  const int64_t w = m.width, h = m.height;
  // Doubled coordinates keep pixel centres integral.
  const int64_t cx = w, cy = (h * 106) / 100;
  const int64_t ax = (w * 68) / 100, ay = (h * 88) / 100;
  const int64_t ax2 = ax * ax, ay2 = ay * ay;
  for (int64_t y = 0; y < h; ++y) {
    const int64_t dy = 2 * y + 1 - cy;
    for (int64_t x = 0; x < w; ++x) {
      const int64_t dx = 2 * x + 1 - cx;
      // Cross-multiplied ellipse test, with no division; for 100x100, pixel (50, 53) has dx = 1
      // and dy = 1 and lies inside.
      out[y * w + x] = (dx * dx * ay2 + dy * dy * ax2 <= ax2 * ay2) ? 255 : 0;
    }
  }
}

// Mean absolute Laplacian of the interior.
int sharpness(const Model& m, const uint8_t* in) {
  const int w = m.width, h = m.height;
  uint64_t sum = 0;
  for (int y = 1; y < h - 1; ++y) {
    const uint8_t* r = in + static_cast<size_t>(y) * w;
    for (int x = 1; x < w - 1; ++x) {
      // Four-neighbour Laplacian; r[x - w] and r[x + w] are the rows above and below.
      const int lap = 4 * r[x] - r[x - 1] - r[x + 1] - r[x - w] - r[x + w];
      sum += static_cast<uint64_t>(lap < 0 ? -lap : lap);
    }
  }
  // checkShapes requires w and h of at least 3, so n is at least 1.
  const uint64_t n = static_cast<uint64_t>(w - 2) * static_cast<uint64_t>(h - 2);
  return static_cast<int>(sum / n);
}

void blurGrade(const Model& m, const uint8_t* in, const std::vector<uint8_t*>& out) {
  int level = m.level;
  if (!m.fixedLevel) {
    // Upscaled face crops are smooth: a mean Laplacian of 8 already counts
    // as sharp, a flat patch as the most blurred class.
    const int s = sharpness(m, in);
    // A sharpness of 3 gives level 5, 0 gives 8, and 8 or more gives 0.
    level = s >= 8 ? 0 : 8 - s;
  }
  // Only the chosen class of the nine scores 213; the other outputs are constants.
  for (int i = 0; i < 9; ++i) out[0][i] = (i == level) ? 213 : 183;
  out[1][0] = 100;
  for (int i = 0; i < 5; ++i) out[2][i] = (i == 0) ? 186 : 156;
  out[3][0] = 40;
}

}  // namespace

bool parseModel(const std::string& text, const std::string& name, Model* model,
                std::string* error) {
  Model m;
  m.name = name;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line)) return fail(error, "empty model");
  // Only one trailing carriage return is removed, so a file with CRLF line endings still matches.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line != kMagic) return fail(error, "bad magic");
  bool haveOp = false, haveSample = false, haveInterp = false, haveMode = false, haveMarkMode = false;
  while (std::getline(lines, line)) {
    // Everything from # to the end of the line is ignored, and lines that end up empty are
    // skipped.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string key;
    if (!(fields >> key)) continue;
    if (key == "mark") {
      Mark mk;
      if (!parseMark(fields, &mk)) return fail(error, "bad mark");
      m.marks.push_back(mk);
      continue;
    }
    if (key == "input" || key == "output") {
      TensorSpec t;
      if (!parseTensor(fields, &t)) return fail(error, "bad " + key);
      (key == "input" ? m.inputs : m.outputs).push_back(t);
      continue;
    }
    std::string value, extra;
    fields >> value >> extra;
    // All other keys take exactly one value.
    if (value.empty() || !extra.empty()) return fail(error, "bad line: " + key);
    long v = 0;
    if (key == "op") {
      if (haveOp) return fail(error, "op twice");
      haveOp = true;
      if (value == "upscale2x") m.op = Op::Upscale2x;
      else if (value == "face_restore") m.op = Op::FaceRestore;
      else if (value == "face_seg") m.op = Op::FaceSeg;
      else if (value == "blur_grade") m.op = Op::BlurGrade;
      else if (value == "concat") m.op = Op::Concat;
      else if (value == "identity") m.op = Op::Identity;
      else return fail(error, "unknown op " + value);
    } else if (key == "width" || key == "height" || key == "channels") {
      // Width, height and channels each run from 1 to 16384; a repeated key keeps its last value.
      if (!parseLong(value, 1, 16384, &v)) return fail(error, "bad " + key);
      (key == "width" ? m.width : key == "height" ? m.height : m.channels) = static_cast<int>(v);
    } else if (key == "sample") {
      if (value == "u8") m.sampleBytes = 1;
      else if (value == "u16") m.sampleBytes = 2;
      else return fail(error, "bad sample");
      haveSample = true;
    } else if (key == "interp") {
      if (value == "nearest") m.bilinear = false;
      else if (value == "bilinear") m.bilinear = true;
      else return fail(error, "bad interp");
      haveInterp = true;
    } else if (key == "mode") {
      // Each mode value sets only its own flag, and parsing checks only that some mode line
      // exists, so a value suited to another op is accepted and has no effect.
      if (value == "identity") m.enhance = false;
      else if (value == "enhance") m.enhance = true;
      else if (value == "mark") haveMarkMode = true;
      else if (value == "ellipse") m.bright = false;
      else if (value == "bright") m.bright = true;
      else if (value == "sharpness") m.fixedLevel = false;
      else if (value == "fixed") m.fixedLevel = true;
      else return fail(error, "bad mode");
      haveMode = true;
    } else if (key == "radius") {
      if (!parseLong(value, 0, 64, &v)) return fail(error, "bad radius");
      m.markRadius = static_cast<int>(v);
    } else if (key == "level") {
      if (!parseLong(value, 0, 8, &v)) return fail(error, "bad level");
      m.level = static_cast<int>(v);
    } else {
      return fail(error, "unknown key " + key);
    }
  }
  if (!haveOp) return fail(error, "no op");
  if (m.op == Op::Upscale2x && (!haveSample || !haveInterp))
    return fail(error, "upscale2x needs sample and interp");
  if ((m.op == Op::FaceRestore || m.op == Op::BlurGrade) && !haveMode)
    return fail(error, "mode missing");
  // Mark lines require "mode mark" and "mode mark" requires at least one mark line.
  if (haveMarkMode != !m.marks.empty()) return fail(error, "mark mode and mark lines go together");
  if (!checkShapes(&m, error)) return false;
  *model = m;
  return true;
}

// in and out must hold one buffer per input and output of the model, sized as checkShapes
// requires; nothing is checked here.
void runModel(const Model& m, const std::vector<const uint8_t*>& in,
              const std::vector<uint8_t*>& out) {
  switch (m.op) {
    case Op::Upscale2x:
      upscale(m, in[0], out[0]);
      break;
    case Op::FaceRestore:
      // enhance takes precedence over marks, and a model with neither copies its input.
      if (m.enhance)
        enhance(m, in[0], out[0]);
      else if (!m.marks.empty())
        paintMarks(m, in[0], out[0]);
      else if (out[0] != in[0])
        std::memmove(out[0], in[0], m.outputs[0].bytes);
      break;
    case Op::FaceSeg:
      if (m.bright)
        brightMask(m, in[0], out[0]);
      else
        faceMask(m, out[0]);
      break;
    case Op::BlurGrade:
      blurGrade(m, in[0], out);
      break;
    case Op::Concat: {
      size_t at = 0;
      for (size_t i = 0; i < in.size(); ++i) {
        // Inputs are appended in order, each at the byte offset where the previous one ended.
        std::memmove(out[0] + at, in[i], m.inputs[i].bytes);
        at += m.inputs[i].bytes;
      }
      break;
    }
    case Op::Identity:
      if (out[0] != in[0]) std::memmove(out[0], in[0], m.outputs[0].bytes);
      break;
  }
}

}  // namespace vyra_standin
