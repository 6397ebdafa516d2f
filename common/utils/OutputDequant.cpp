// Per-byte affine dequantisation of a network output through a 256-entry table.
#include <cmath>

#include "RevaVadaUtil.h"
#include "qel/neon/neon.h"

// Builds a 256-byte table in which table[v] = clamp((v - offset) * gain, 0, 255), truncated toward
// zero. It then maps each input byte to output through that table. For example, with gain 2 and
// offset 10: 20 → 20, 5 → 0, 200 → 255.
void outputDequant(unsigned char* output, unsigned char* input, int count, float gain,
                   float offset) {
    // A zero or negative count writes nothing.
    if (count <= 0) return;
    alignas(16) uint8_t table[256];
    // Four entries at a time; fminnm/fmaxnm ignore a NaN operand like the
    // scalar rule, so a NaN product ends at 255.
    const float32x4_t vgain = vdupq_n_f32(gain), voff = vdupq_n_f32(offset);
    const float32x4_t vhi = vdupq_n_f32(255.f), vlo = vdupq_n_f32(0.f);
    for (int v = 0; v < 256; v += 4) {
        const float vals[4] = {static_cast<float>(v), static_cast<float>(v + 1),
                               static_cast<float>(v + 2), static_cast<float>(v + 3)};
        float32x4_t p = vmulq_f32(vsubq_f32(vld1q_f32(vals), voff), vgain);
        // Clamping happens before the unsigned conversion, so negative products become 0 rather
        // than wrapping.
        p = vmaxnmq_f32(vminnmq_f32(p, vhi), vlo);
        // The conversion truncates toward zero: a product of 37.9 becomes 37.
        const uint32x4_t q = vcvtq_u32_f32(p);
        uint32_t lanes[4];
        vst1q_u32(lanes, q);
        for (int k = 0; k < 4; ++k) table[v + k] = static_cast<uint8_t>(lanes[k]);
    }
    int i = 0;
    // The table is split into four 64-entry lookups because one vqtbl4q_u8 covers only 64 indices,
    // and an out-of-range index yields 0.
    if (count >= 16) {
        uint8x16x4_t t[4];
        for (int k = 0; k < 4; ++k) t[k] = vld1q_u8_x4(table + 64 * k);
        const uint8x16_t s64 = vdupq_n_u8(64), s128 = vdupq_n_u8(128), s192 = vdupq_n_u8(192);
        for (; i + 16 <= count; i += 16) {
            const uint8x16_t idx = vld1q_u8(input + i);
            uint8x16_t r = vqtbl4q_u8(t[0], idx);
            // Subtracting 64, 128 or 192 wraps for smaller indices, so exactly one of the four
            // lookups is in range. For example, index 130 hits t[2] at 2, while 66, 194 and 130
            // miss, and the sum is table[130].
            r = vaddq_u8(r, vqtbl4q_u8(t[1], vsubq_u8(idx, s64)));
            r = vaddq_u8(r, vqtbl4q_u8(t[2], vsubq_u8(idx, s128)));
            r = vaddq_u8(r, vqtbl4q_u8(t[3], vsubq_u8(idx, s192)));
            vst1q_u8(output + i, r);
        }
    }
    // Handles the last count % 16 bytes, or every byte when count is below 16, with the same
    // table.
    for (; i < count; ++i) output[i] = table[input[i]];
}
