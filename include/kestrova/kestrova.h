/* Kestrova: the host interface of libKestrovaDLL. Usable from C11 and C++.
 *
 * Link with pkg-config (`pkg-config --cflags --libs kestrova`) or CMake
 * (`find_package(Kestrova CONFIG)`, target Kestrova::kestrova). The library
 * runs two programs of its own, zarnu (decoding, probing) and velto
 * (encoding). It looks for them beside the host's executable first, then in
 * its own program folder (<prefix>/libexec/kestrova next to the library's
 * <prefix>/lib), then in the folder named by the environment variable
 * KESTROVA_PROGRAM_DIR (a relative one is taken from the working folder when
 * the library first reads it). A program is started only when the file
 * (links followed), its folder and every folder above belong to root or to
 * the user running the host and nobody else may write them (group write is
 * accepted for the owner's own private group, others' write on a sticky
 * folder above); one found but refused is passed over with a log line that
 * says why (and the chmod that mends it, where one does). When none may be
 * started the log names the folders tried and the call fails (a probe with
 * KESTROVA_E_FAIL). The programs hold no descriptor of the log; velto's own
 * lines reach it through the library, each after "velto: ".
 *
 * Conventions of every function below:
 * - Times are signed 64-bit counts of microseconds.
 * - Text arguments are UTF-16 (kestrova_char16), NUL-terminated. A relative
 *   path (an item, background sound, output, thumbnail, snapshot or picture
 *   name pattern) is taken from the host's working folder at the call, once:
 *   a job goes on with the same files when the host changes its folder. A
 *   path that is too long, as given or made absolute, is refused and the
 *   log says so.
 * - How the programs ended is known whatever the host does with SIGCHLD
 *   (its own handler reaping children, or SIG_IGN): each says so in shared
 *   memory before it exits, and one that ended without saying counts as
 *   failed.
 * - Statuses are int32: KESTROVA_OK (0), KESTROVA_FAILED (-1), the status of
 *   a conversion (KESTROVA_ABORTED, KESTROVA_ERR_*), the preview's
 *   RENDER_ERR_* codes and KESTROVA_E_FAIL from the probes. Details of a
 *   failure go to the log, "kestrova.log" in "Log Files" under the user's
 *   documents folder (XDG_DOCUMENTS_DIR, else ~/Documents). The first call
 *   of a process that needs it opens it and appends a dated banner;
 *   processes share it, and it is made anew only by a process that finds
 *   no other one holding it open. Every line begins with the tag of the
 *   process that wrote it and a level mark, e.g.
 *   "[4242] *** Encoder exited with code 1", so a host reads its own
 *   causes by its process id.
 * - The "global" functions act on the one process-wide converter, which
 *   Kestrova_Convert, Kestrova_ConvertFromImage and Kestrova_Render replace
 *   (after resetting the previous one, which waits for its conversion to
 *   end). Before the first of those they return -1 or do nothing.
 * - The functions take no lock of their own. Any thread may call them, but
 *   not two functions that replace or reset the same converter at the same
 *   time; Kestrova_Abort and Kestrova_AbortObj may be called from another
 *   thread while a conversion runs, to stop it.
 * - A process that a host forks after using the library (a pre-forking
 *   server, Python's multiprocessing) may probe and convert as a new process
 *   would, with converters it makes itself; fork from a thread that is not
 *   inside a library call. The child has no global converter (Kestrova_Abort
 *   returns -1), and the functions that run, stop or free a converter object
 *   refuse one made before the fork (-1, logged): the parent's converters,
 *   child programs, files and windows are the parent's, and stay untouched
 *   however the child ends (exit or _exit). The child holds none of the
 *   parent's marks on the files its jobs read: once the parent's job has
 *   ended, its inputs are free to write although the child lives on. A child's windows have no
 *   picture on screen: the display connection is the parent's.
 * - Windows (KestrovaWindow) come from kestrova_window.h; messages 2025 to
 *   2027 are posted to the notify window and received by the thread that
 *   owns it.
 * - Callbacks are plain C functions; each says on which thread it runs.
 *   None may call a function that resets or replaces its own converter,
 *   except the end callbacks: Kestrova_Destory, Kestrova_DestoryObj or a
 *   new conversion called from one takes effect as its conversion ends.
 */
#ifndef KESTROVA_H
#define KESTROVA_H

#include "host_records.h"
#include "kestrova_version.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KESTROVA_API __attribute__((visibility("default")))

/* Status values. RENDER_ERR_*: results of Kestrova_Render; 1101 (no audio
 * device) is only logged, the preview then runs on a timer clock. */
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

/* Messages posted to the notify window (wParam and lParam as described):
 * MSG_CONVERT_END when a conversion has ended (also after an abort), with
 * its status (above) as wParam, read back as an int32_t,
 * MSG_RENDER_END when the preview passes the end of its last item,
 * MSG_CROP_CHANGED after the mouse changed the crop (source pixels). */
#define MSG_CONVERT_END 2025  /* status, 0 */
#define MSG_RENDER_END 2026   /* 0, 0 */
#define MSG_CROP_CHANGED 2027 /* x << 16 | y, width << 16 | height */

/* A window of the platform layer that the host and the library share, made
 * with kestrova_window.h (also what that header names KestrovaWindow). */
typedef uint32_t KestrovaWindow;

/* A converter object; its contents are the library's own. */
typedef struct KestrovaConverter KestrovaConverter;

/* Conversion end; runs on the conversion's thread (the library's thread of
 * Kestrova_Convert / Kestrova_ConvertFromImage, or the caller's thread of
 * the OnCurThread functions) after velto has ended and before 2025 is
 * posted. A conversion's end is reported once: a callback set after it has
 * ended, when none was called at the end, runs at once on the thread that
 * sets it, inside that call; any later set calls nothing. */
typedef void (*KestrovaEndCallback)(void);
typedef void (*KestrovaEndCallbackObj)(KestrovaConverter* converter);
/* After each crop change of the global converter's preview or conversion:
 * on the thread that owns the preview's windows for a change by the mouse,
 * on the caller's thread for Kestrova_Render_SetCrop, once the change is
 * stored and with no lock of the library held. It may call any function
 * but those that reset or replace the converter (see the top of this file),
 * e.g. Kestrova_GetCurrentBitmap to show the new crop, also while other
 * threads of the host take snapshots. The callback is read when the change
 * is stored and called after: a change stored just before another thread
 * clears or replaces the callback, or resets or replaces the converter, may
 * still call the previous callback once after that call has returned. */
typedef void (*KestrovaCropCallback)(void);

/* Converter objects owned by the host, for the OnCurThread conversions.
 * They never become the global converter. Returns null when out of memory. */
KESTROVA_API KestrovaConverter* Kestrova_CreateConverterObj(void);
/* Resets the converter and frees it (null is ignored). A conversion still
 * running on it on another thread (Kestrova_ConvertOnCurThread or
 * Kestrova_ConvertFromImageOnCurThread), and a Kestrova_AbortObj of it, is
 * waited for, not stopped: call Kestrova_AbortObj first to end it sooner.
 * Only a call that has begun is waited for: destroying a converter that
 * another thread is about to pass to one of these calls is the host's
 * error (that call then uses freed memory); the host orders the two.
 * Called from the converter's own end callback on the conversion's thread,
 * it frees the converter once the conversion call returns. A second call
 * for a converter whose destruction is under way returns at once. */
KESTROVA_API void Kestrova_DestoryObj(KestrovaConverter* converter);
/* Resets the process-wide converter (it stays in place): stops and releases
 * a preview, waits for a conversion to end (call Kestrova_Abort first to
 * stop it). Afterwards Kestrova_GetCurrentTime is 0 and Kestrova_GetDuration
 * keeps the last length. */
KESTROVA_API void Kestrova_Destory(void);

/* Conversions. The four conversion calls fix up the host's own params first:
 * channels becomes 1 when audio_codec is "libopencore_amrnb", when format is
 * "3g2", or when format is empty and the output file's name ends in ".3g2"
 * (the g in either case): the encoder then takes the container from it.
 * Pictures are converted with the colours their stream is tagged with (BT.709,
 * BT.601, SMPTE 240M, BT.2020, FCC; an untagged one by its size: BT.709 from
 * 1280 wide or above 576 high, else BT.601; full range when tagged so or a
 * JPEG format). The output is coded and tagged BT.709 (matrix, primaries,
 * transfer) from 1280 wide or above 576 high, else BT.601 (SMPTE 170M),
 * limited range; a full-range JPEG pixel format stays BT.601 full range at
 * every size, an RGB one is tagged RGB. They copy the items and params, so the host may reuse both once the
 * call has returned.
 *
 * Kestrova_Convert: converts count items (count >= 1) into params'
 * output_path on a new global converter and a thread of the library.
 * preview_parent (or 0): a window to show a small picture of the output in,
 * preview_width x preview_height pixels. notify_window (or 0) gets
 * MSG_CONVERT_END at the end. Returns 0 once the conversion thread runs, -1
 * for null params or a failed set-up (details in the log); the conversion's
 * status comes with MSG_CONVERT_END and from Kestrova_GetConvertResult. The
 * end callback is set afterwards, with Kestrova_ConvertEndCallBack. */
KESTROVA_API int32_t Kestrova_Convert(const SourceItem* items, int32_t count, CodecParameter* params,
                                      KestrovaWindow preview_parent, int32_t preview_width,
                                      int32_t preview_height, KestrovaWindow notify_window);
/* As Kestrova_Convert on the host's own converter, run on the calling thread:
 * returns the conversion's status (above) after the whole conversion, or -1
 * for a null converter or params or a failed set-up. The set-up clears both end callbacks of the
 * converter, so a callback set before this call is never called; set it
 * from another thread while the conversion runs. */
KESTROVA_API int32_t Kestrova_ConvertOnCurThread(KestrovaConverter* converter, const SourceItem* items,
                                                 int32_t count, CodecParameter* params,
                                                 KestrovaWindow preview_parent, int32_t preview_width,
                                                 int32_t preview_height, KestrovaWindow notify_window);
/* Converts a numbered picture sequence with its background audio item, as
 * Kestrova_Convert does (new global converter, a thread of the library,
 * MSG_CONVERT_END with the status to notify_window). 0 once running, -1 for
 * null params or a failed set-up. */
KESTROVA_API int32_t Kestrova_ConvertFromImage(ImageSequence sequence, CodecParameter* params,
                                               KestrovaWindow preview_parent, int32_t preview_width,
                                               int32_t preview_height, KestrovaWindow notify_window);
/* The picture sequence on the host's converter and the calling thread;
 * returns the conversion's status after the whole conversion, or -1. Clears the end callbacks at
 * its set-up as Kestrova_ConvertOnCurThread does. */
KESTROVA_API int32_t Kestrova_ConvertFromImageOnCurThread(KestrovaConverter* converter, ImageSequence sequence,
                                                          CodecParameter* params);
/* Stops the global converter's conversion or preview (from any thread) and
 * returns once it has stopped: 0, or -1 without a global converter. A
 * stopped conversion ends with the status KESTROVA_ABORTED. */
KESTROVA_API int32_t Kestrova_Abort(void);
/* The same for a converter object: 0, or -1 for null. */
KESTROVA_API int32_t Kestrova_AbortObj(KestrovaConverter* converter);
/* Sets the global converter's end callback (ignored without one) and clears
 * its end callback with argument. The set-up of every conversion clears it. */
KESTROVA_API void Kestrova_ConvertEndCallBack(KestrovaEndCallback callback);
/* Sets the converter's end callback with argument (ignored for null) and
 * clears the one without; called with the converter at the end of a
 * conversion of items (not of pictures), on the conversion's thread. */
KESTROVA_API void Kestrova_ThreadConvertEndCallBack(KestrovaConverter* converter, KestrovaEndCallbackObj callback);
/* Names the preview's notify window (MSG_RENDER_END, MSG_CROP_CHANGED).
 * Call it after Kestrova_Render: a new preview has none. */
KESTROVA_API void Kestrova_SetMsgHWND(KestrovaWindow window);
/* Position of the running conversion or preview in the output, in
 * microseconds; -1 without a converter (or for null). */
KESTROVA_API int64_t Kestrova_GetCurrentTime(void);
KESTROVA_API int64_t Kestrova_GetObjCurrentTime(KestrovaConverter* converter);
/* Length of the whole output in microseconds (the sum of the items' used
 * parts); -1 without a converter (or for null). */
KESTROVA_API int64_t Kestrova_GetDuration(void);
KESTROVA_API int64_t Kestrova_GetObjDuration(KestrovaConverter* converter);
/* The status of the last conversion (see the status values above) of the
 * process-wide converter (Kestrova_Convert, Kestrova_ConvertFromImage), or of
 * a host's converter; KESTROVA_PENDING while it runs. -1 without a
 * process-wide converter or for a null converter. */
KESTROVA_API int32_t Kestrova_GetConvertResult(void);
KESTROVA_API int32_t Kestrova_GetObjConvertResult(KestrovaConverter* converter);

/* Probing: runs zarnu on the file and returns once it has ended (bounded by
 * a deadline). 0 with *result set, -1 for null arguments or a file that
 * cannot be read or has no usable stream, KESTROVA_E_FAIL when zarnu cannot
 * be started (not found: the log names the folders tried). *result points
 * into the library's one result buffer, shared by both functions: valid
 * until the next successful probe; copy it into SourceItem.media_info.
 * A thumbnail (32-bit BMP) is written to thumbnail_path, or when that is
 * null to a file in the per-user cache folder ($XDG_CACHE_HOME/kestrova,
 * else ~/.cache/kestrova). Any thread, one probe at a time (the result
 * buffer is shared). A thumbnail_path that a job of this or another process
 * writes (an output, a thumbnail) or reads (an item of a running conversion
 * or preview) is left alone: no thumbnail, and the log says so. Concurrent
 * probes without a thumbnail_path write a file each.
 * thumbnail_path in the result names the picture written, and is empty when
 * none was (no pictures, video disabled, a refused thumbnail_path, or the
 * picture could not be written whole).
 * A stream whose display matrix or rotate tag turns it by quarter turns is
 * probed at its turned size (width and height as shown; coded_width and
 * coded_height as stored) and its pictures are fed upright, in the probe's
 * thumbnail, conversions and preview; any other matrix (a mirror, an odd
 * angle) keeps the pictures as stored, with a log line.
 * Kestrova_GetMediaInfo: disable_video 1 leaves the pictures undecoded.
 * Kestrova_GetMediaInfo2: the thumbnail is taken at thumbnail_position
 * (microseconds). */
KESTROVA_API int32_t Kestrova_GetMediaInfo(const kestrova_char16* path, const kestrova_char16* thumbnail_path,
                                           MediaInfo** result, int32_t disable_video);
KESTROVA_API int32_t Kestrova_GetMediaInfo2(const kestrova_char16* path, const kestrova_char16* thumbnail_path,
                                            MediaInfo** result, int64_t thumbnail_position);

/* Preview. Kestrova_Render plays count items (count >= 1) in a view inside
 * main_parent, main_width x main_height pixels, on a new global converter;
 * with result_parent (or 0) the main view shows the whole source picture
 * for crop editing and the result view in result_parent shows the result.
 * Call it on the thread that owns main_parent (kestrova_window.h) and keep
 * pumping that thread's messages: the playback runs from them.
 * The library keeps and writes into the host's items array (disable flags,
 * crop changes): keep it valid until the preview is reset (Kestrova_Destory,
 * Kestrova_Abort) or replaced. Sound plays on the default audio device, or
 * without one on a timer clock.
 * Returns 0; RENDER_ERR_NO_ITEMS for null items or a count below 1,
 * RENDER_ERR_ITEM_SIZE when items[0].size is not SOURCE_ITEM_SIZE,
 * KESTROVA_FAILED when an item's start_time or end_time is outside the
 * ranges of host_records.h or the items last more than 24 hours in all
 * (logged), RENDER_ERR_WINDOW for a parent that is no window or a size
 * below 1: in these cases a running preview is left alone. Else, once the
 * running preview has been reset: RENDER_ERR_MEMORY,
 * RENDER_ERR_FRAME_MEMORY (also when item 0's pictures do not fit in
 * memory, logged), RENDER_ERR_WINDOW (a view window could not be made) or
 * RENDER_ERR_GRAPHICS. A preview whose parent window is destroyed stops. */
KESTROVA_API int32_t Kestrova_Render(SourceItem* items, KestrovaWindow main_parent, int32_t main_width,
                                     int32_t main_height, int32_t count, KestrovaWindow result_parent,
                                     int32_t result_width, int32_t result_height);
/* The preview controls below, Kestrova_Abort and Kestrova_Destory act on
 * the global converter's preview from any host thread, also while the
 * preview's thread pumps its messages: a call from another thread leaves the
 * preview, its picture, position and sound, as the same call on the
 * preview's thread does. They wait for a tick, crop change or snapshot in
 * progress (the preview's locks), never for the preview's thread to pump:
 * the playback itself goes on from that thread's messages. A preview reset
 * from another thread frees all it queued, sound included. Kestrova_Render
 * stays on the thread that owns main_parent, and two calls that reset or
 * replace the converter never run at the same time (see the top of this
 * file). */
/* Moves the preview to position microseconds of the output (0 to the
 * duration; a position outside is taken as the nearer end): 0, or -1
 * without a global converter or a running preview. The position lands in
 * the item that holds it (a boundary belongs to the item that begins there;
 * the end of the output to the last item with a length). Near an end the
 * picture shown is at the latest 1 s before the item's end and 1 s before
 * the end of its source (where the source's length is known): a seek into
 * the last second of an item, or past the end of the output (then in the
 * last item), lands 1 s before that end; an item shorter than that is
 * sought to its start. */
KESTROVA_API int32_t Kestrova_RenderSeek(int64_t position);
/* Pause and resume: 0, or -1 without a global converter. */
KESTROVA_API int32_t Kestrova_Pause(void);
KESTROVA_API int32_t Kestrova_Resume(void);
/* Volume 0 (silent) to 100 (full); a value outside is taken as the nearer
 * end (150 as 100). 0, or -1 without a global converter. */
KESTROVA_API int32_t Kestrova_Render_SetVolume(int32_t volume);
/* Sets the current item's crop rectangle in source pixels: 0, or -1 when it
 * is refused, neither a preview nor a conversion of items (Kestrova_Convert)
 * runs, or there is no global converter. A rectangle whose corner (x, y) lies
 * inside the picture but which reaches past its right or bottom edge is
 * fitted to the picture (width and height cut there); a negative or outside
 * corner, or a width or height below 1, is refused. A conversion of
 * Kestrova_Convert takes the change from the call's return on: its next
 * picture, the first one when the change comes at once, is made with the new
 * crop (its own copy of the item; the host's records stay as they are). The
 * picture sequences of Kestrova_ConvertFromImage have no crop, and the
 * conversions of host converters (the OnCurThread calls) are no global
 * converter's: for them it returns -1 and changes nothing. The crop callback
 * follows a stored change. */
KESTROVA_API int32_t Kestrova_Render_SetCrop(int32_t x, int32_t y, int32_t width, int32_t height);
/* Sets the crop callback of the global converter: 0, or -1 without one. */
KESTROVA_API int32_t Kestrova_SetReadCropDataFunction(KestrovaCropCallback callback);
/* Snapshot of the current picture of the global converter's preview or
 * conversion: the current item's crop at its own size (odd sizes and a single
 * pixel included) with the item's effects, as the preview shows it. *pixels
 * RGBA, top row first, *stride bytes per row, owned by the library and valid
 * until the next snapshot (of either function, on any thread: it overwrites
 * or frees the buffer), also after the converter's reset or replacement;
 * *reserved is written, not meaningful. 0, or -1 without a picture or global
 * converter. Any thread, also while another one resets or replaces the
 * converter; the preview or conversion waits for a snapshot only while its
 * picture is copied. */
KESTROVA_API int32_t Kestrova_GetCurrentBitmap(uint8_t** pixels, int32_t* width, int32_t* height, int32_t* stride,
                                               int32_t* reserved);
/* Takes a snapshot as Kestrova_GetCurrentBitmap does, in the same buffer
 * (so the pixels an earlier snapshot gave are no longer valid), and writes
 * it as a 32-bit BMP file at bmp_path; a file there is replaced only by a
 * whole new one. 0, or -1 without a picture, for an empty path, a failed
 * write, or a file that a job of this or another process writes (an output,
 * a thumbnail) or reads (an item of a running conversion or preview): that
 * file is left alone and the log says so. */
KESTROVA_API int32_t Kestrova_GetCurrentBitmap2(const kestrova_char16* bmp_path);

#ifdef __cplusplus
}
#endif

#endif /* KESTROVA_H */
