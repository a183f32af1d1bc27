/* A host written in C11: the host header compiles as C11 (it checks its
 * record sizes as it compiles), every export it declares is callable from
 * C, and the calls that need no converter answer as they should. */
#include <kestrova/kestrova.h>
#include <stdio.h>

static void on_end(void) {}
static void on_end_with(KestrovaConverter* converter) { (void)converter; }

int main(void) {
  int failures = 0;
#define CHECK(condition)                                \
  do {                                                  \
    if (!(condition)) {                                 \
      fprintf(stderr, "failed: %s\n", #condition);      \
      ++failures;                                       \
    }                                                   \
  } while (0)

  CHECK(Kestrova_GetCurrentTime() == -1);
  CHECK(Kestrova_GetDuration() == -1);
  CHECK(Kestrova_Abort() == -1);
  CHECK(Kestrova_Pause() == -1);
  CHECK(Kestrova_Resume() == -1);
  CHECK(Kestrova_Render_SetVolume(10) == -1);
  CHECK(Kestrova_RenderSeek(0) == -1);
  CHECK(Kestrova_SetReadCropDataFunction(on_end) == -1);
  Kestrova_ConvertEndCallBack(on_end);
  Kestrova_SetMsgHWND(0);
  Kestrova_Destory();

  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  CHECK(converter != NULL);
  CHECK(Kestrova_GetObjCurrentTime(converter) == 0);
  CHECK(Kestrova_GetObjDuration(converter) == 0);
  Kestrova_ThreadConvertEndCallBack(converter, on_end_with);
  CHECK(Kestrova_AbortObj(converter) == 0);
  Kestrova_DestoryObj(converter);

  /* Every remaining export links. */
  void* linked[] = {(void*)Kestrova_Convert, (void*)Kestrova_ConvertOnCurThread, (void*)Kestrova_ConvertFromImage,
                    (void*)Kestrova_ConvertFromImageOnCurThread, (void*)Kestrova_GetMediaInfo,
                    (void*)Kestrova_GetMediaInfo2, (void*)Kestrova_Render, (void*)Kestrova_Render_SetCrop,
                    (void*)Kestrova_GetCurrentBitmap, (void*)Kestrova_GetCurrentBitmap2};
  for (size_t i = 0; i < sizeof linked / sizeof linked[0]; ++i) CHECK(linked[i] != NULL);

  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  return failures == 0 ? 0 : 1;
}
