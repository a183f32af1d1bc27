/*
 * Glintor: picture effects on 32-bit BGRA pictures (4 bytes per pixel,
 * top-down rows of exactly width * 4 bytes), changed in place.
 *
 * An instance is made for one effect number, may receive an argument block,
 * and is run on any number of pictures. Every function accepts a null
 * instance and then does nothing (Glintor_SetEffectArgs and Glintor_Proc
 * return -1).
 *
 * Effect numbers:
 *   1014  horizontal mirror: each row is reversed (left and right swap).
 *         No arguments.
 *   1015  vertical flip: the rows are reversed (top and bottom swap).
 *         No arguments.
 *   1016  both of the above: the picture turned by 180 degrees.
 *         No arguments.
 *   1017  blur: a box blur of radius `level` pixels, run horizontally and
 *         then vertically, so that each pixel becomes the average of the
 *         (2 * radius + 1) x (2 * radius + 1) square around it; pixels past
 *         an edge repeat the edge pixel. The radius is capped at 64. Blue,
 *         green and red are blurred; alpha is kept. Argument block: one
 *         int32 `level`; 0 or less leaves the picture unchanged.
 *   1040  colour adjustment. Argument block: three int32, in this order:
 *           [0] brightness, -100 .. 100: adds brightness * 255 / 100;
 *           [1] contrast,   -100 .. 100: scales the distance from mid-grey
 *               (128) by (100 + contrast) / 100;
 *           [2] saturation, -100 .. 100: scales the distance of each channel
 *               from the pixel's luma by (100 + saturation) / 100.
 *         Brightness and contrast are applied first, then saturation; values
 *         outside -100 .. 100 are clamped to it; results are clamped to
 *         0 .. 255. Alpha is kept. {0, 0, 0} leaves the picture unchanged.
 *
 * Any other number gives no instance (Glintor_NewInstance returns null).
 * The argument block is copied when it is set, so the caller's block need not
 * outlive Glintor_SetEffectArgs. Until a block is set, an instance runs with
 * all arguments 0. An instance must not be used by two threads at once.
 */
#ifndef KESTROVA_EFFECTS_GLINTOR_H
#define KESTROVA_EFFECTS_GLINTOR_H

#include <stdint.h>

#if defined(__GNUC__)
#define GLINTOR_API __attribute__((visibility("default")))
#else
#define GLINTOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  GLINTOR_EFFECT_MIRROR = 1014,
  GLINTOR_EFFECT_FLIP = 1015,
  GLINTOR_EFFECT_MIRROR_FLIP = 1016,
  GLINTOR_EFFECT_BLUR = 1017,
  GLINTOR_EFFECT_ADJUST = 1040
};

typedef struct GlintorInstance GlintorInstance;

/* A new instance for an effect number, or null for an unknown number or when
 * memory runs out. */
GLINTOR_API GlintorInstance* Glintor_NewInstance(int32_t effect);

/* Copies the effect's argument block (see above) into the instance. Effects
 * without arguments ignore it. Returns 0, or -1 for a null instance or
 * block. */
GLINTOR_API int32_t Glintor_SetEffectArgs(GlintorInstance* instance, const void* args);

/* Runs the effect on a BGRA picture of width x height pixels in place.
 * Returns 0, or -1 for a null instance or picture, a size that is not
 * positive, or when memory runs out (the picture is then unchanged). */
GLINTOR_API int32_t Glintor_Proc(GlintorInstance* instance, unsigned char* picture, int32_t width,
                                 int32_t height);

/* Releases an instance. */
GLINTOR_API void Glintor_Destory(GlintorInstance* instance);

#ifdef __cplusplus
}
#endif

#endif /* KESTROVA_EFFECTS_GLINTOR_H */
