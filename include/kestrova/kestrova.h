/* Kestrova: the host interface of libKestrovaDLL. Usable from C11 and C++. */
#ifndef KESTROVA_H
#define KESTROVA_H

#include "host_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KESTROVA_API __attribute__((visibility("default")))

/* Status values. */
#define KESTROVA_OK 0
#define KESTROVA_FAILED (-1)

/* The status of a conversion: what Kestrova_ConvertOnCurThread and
 * Kestrova_ConvertFromImageOnCurThread return, what message 2025 carries in
 * wParam (as an int32_t) and what the result getters give.
 *   0  KESTROVA_OK           the output was completely written: the encoder
 *                            took every frame and exited with 0, and every
 *                            item's decoder opened its input and delivered up
 *                            to the item's end
 *   1  KESTROVA_ABORTED      the host stopped it (Kestrova_Abort,
 *                            Kestrova_AbortObj): the output holds what was
 *                            written until then
 *   2  KESTROVA_PENDING      (getters only) no conversion of this converter
 *                            has ended yet
 *  -1  KESTROVA_FAILED       bad argument, refused set-up, or a failure of the
 *                            library itself
 *  -2  KESTROVA_ERR_ENCODER  the encoder failed: it exited with a code other
 *                            than 0 (it could not write the output), ended
 *                            early, or did not start for a segment
 *  -3  KESTROVA_ERR_INPUT    an item's input could not be opened
 *  -4  KESTROVA_ERR_DECODER  an item's decoder could not be started, died, or
 *                            its streams ended well before the item's end
 *                            (by more than 1 s and a tenth of the item; the
 *                            item's end counts as at most the probed duration)
 *  -5  KESTROVA_ERR_STALLED  a decoder or encoder made no progress for 20 s
 *                            (no picture, no consumed slot, no exit): it was
 *                            killed and the conversion ended
 * Every failure writes one line naming its cause to the log, for example
 * "Encoder exited with code 1" or "Cannot open item 2: <path>". */
#define KESTROVA_ABORTED 1
#define KESTROVA_PENDING 2
#define KESTROVA_ERR_ENCODER (-2)
#define KESTROVA_ERR_INPUT (-3)
#define KESTROVA_ERR_DECODER (-4)
#define KESTROVA_ERR_STALLED (-5)
#define KESTROVA_E_FAIL ((int32_t)0x80004005u)
#define RENDER_ERR_ITEM_SIZE 1001
#define RENDER_ERR_NO_ITEMS 1002
#define RENDER_ERR_MEMORY 1100
#define RENDER_ERR_AUDIO_DEVICE 1101
#define RENDER_ERR_FRAME_MEMORY 1110
#define RENDER_ERR_WINDOW 1111
#define RENDER_ERR_GRAPHICS 1112

/* Messages posted to the notify window (wParam and lParam as described). */
#define MSG_CONVERT_END 2025  /* the conversion's status as wParam (int32_t), 0 */
#define MSG_RENDER_END 2026   /* 0, 0 */
#define MSG_CROP_CHANGED 2027 /* x << 16 | y, width << 16 | height */

/* A window of the platform layer that the host and the library share. */
typedef uint32_t KestrovaWindow;

/* A converter object; its contents are the library's own. */
typedef struct KestrovaConverter KestrovaConverter;

typedef void (*KestrovaEndCallback)(void);
typedef void (*KestrovaEndCallbackObj)(KestrovaConverter* converter);
typedef void (*KestrovaCropCallback)(void);

/* Converter objects owned by the host. */
KESTROVA_API KestrovaConverter* Kestrova_CreateConverterObj(void);
KESTROVA_API void Kestrova_DestoryObj(KestrovaConverter* converter);
/* Resets the process-wide converter (it stays in place). */
KESTROVA_API void Kestrova_Destory(void);

/* Conversions. The four conversion calls fix up the host's own params first.
 * Kestrova_Convert and Kestrova_ConvertFromImage return 0 once the conversion
 * runs on its own thread (-1: refused); its status comes with message 2025
 * and from Kestrova_GetConvertResult. The OnCurThread calls return the status
 * once the conversion has ended (-1 also for a refused set-up). */
KESTROVA_API int32_t Kestrova_Convert(const SourceItem* items, int32_t count, CodecParameter* params,
                                      KestrovaWindow preview_parent, int32_t preview_width,
                                      int32_t preview_height, KestrovaWindow notify_window);
KESTROVA_API int32_t Kestrova_ConvertOnCurThread(KestrovaConverter* converter, const SourceItem* items,
                                                 int32_t count, CodecParameter* params,
                                                 KestrovaWindow preview_parent, int32_t preview_width,
                                                 int32_t preview_height, KestrovaWindow notify_window);
KESTROVA_API int32_t Kestrova_ConvertFromImage(ImageSequence sequence, CodecParameter* params,
                                               KestrovaWindow preview_parent, int32_t preview_width,
                                               int32_t preview_height, KestrovaWindow notify_window);
KESTROVA_API int32_t Kestrova_ConvertFromImageOnCurThread(KestrovaConverter* converter, ImageSequence sequence,
                                                          CodecParameter* params);
KESTROVA_API int32_t Kestrova_Abort(void);
KESTROVA_API int32_t Kestrova_AbortObj(KestrovaConverter* converter);
KESTROVA_API void Kestrova_ConvertEndCallBack(KestrovaEndCallback callback);
KESTROVA_API void Kestrova_ThreadConvertEndCallBack(KestrovaConverter* converter, KestrovaEndCallbackObj callback);
KESTROVA_API void Kestrova_SetMsgHWND(KestrovaWindow window);
KESTROVA_API int64_t Kestrova_GetCurrentTime(void);
KESTROVA_API int64_t Kestrova_GetObjCurrentTime(KestrovaConverter* converter);
KESTROVA_API int64_t Kestrova_GetDuration(void);
KESTROVA_API int64_t Kestrova_GetObjDuration(KestrovaConverter* converter);
/* The status of the last conversion (see the status values above) of the
 * process-wide converter (Kestrova_Convert, Kestrova_ConvertFromImage), or of
 * a host's converter; KESTROVA_PENDING while it runs. -1 without a
 * process-wide converter or for a null converter. */
KESTROVA_API int32_t Kestrova_GetConvertResult(void);
KESTROVA_API int32_t Kestrova_GetObjConvertResult(KestrovaConverter* converter);

/* Probing. *result points into a buffer of the library, valid until the next
 * successful probe. A null thumbnail path writes the thumbnail to the
 * library's per-user cache folder. */
KESTROVA_API int32_t Kestrova_GetMediaInfo(const kestrova_char16* path, const kestrova_char16* thumbnail_path,
                                           MediaInfo** result, int32_t disable_video);
KESTROVA_API int32_t Kestrova_GetMediaInfo2(const kestrova_char16* path, const kestrova_char16* thumbnail_path,
                                            MediaInfo** result, int64_t thumbnail_position);

/* Preview. */
KESTROVA_API int32_t Kestrova_Render(SourceItem* items, KestrovaWindow main_parent, int32_t main_width,
                                     int32_t main_height, int32_t count, KestrovaWindow result_parent,
                                     int32_t result_width, int32_t result_height);
KESTROVA_API int32_t Kestrova_RenderSeek(int64_t position);
KESTROVA_API int32_t Kestrova_Pause(void);
KESTROVA_API int32_t Kestrova_Resume(void);
KESTROVA_API int32_t Kestrova_Render_SetVolume(int32_t volume);
KESTROVA_API int32_t Kestrova_Render_SetCrop(int32_t x, int32_t y, int32_t width, int32_t height);
KESTROVA_API int32_t Kestrova_SetReadCropDataFunction(KestrovaCropCallback callback);
/* Snapshot of the current picture in RGBA order, owned by the library. */
KESTROVA_API int32_t Kestrova_GetCurrentBitmap(uint8_t** pixels, int32_t* width, int32_t* height, int32_t* stride,
                                               int32_t* reserved);
KESTROVA_API int32_t Kestrova_GetCurrentBitmap2(const kestrova_char16* bmp_path);

#ifdef __cplusplus
}
#endif

#endif /* KESTROVA_H */
