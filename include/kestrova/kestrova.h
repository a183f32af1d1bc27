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
#define KESTROVA_E_FAIL ((int32_t)0x80004005u)
#define RENDER_ERR_ITEM_SIZE 1001
#define RENDER_ERR_NO_ITEMS 1002
#define RENDER_ERR_MEMORY 1100
#define RENDER_ERR_AUDIO_DEVICE 1101
#define RENDER_ERR_FRAME_MEMORY 1110
#define RENDER_ERR_WINDOW 1111
#define RENDER_ERR_GRAPHICS 1112

/* Messages posted to the notify window (wParam and lParam as described). */
#define MSG_CONVERT_END 2025  /* 0, 0 */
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

/* Conversions. The four conversion calls fix up the host's own params first. */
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
