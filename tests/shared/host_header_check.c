/*
 * Built as C, so the public header must stay valid C; exit status 0 means both record sizes match.
 */
#include <kestrova/kestrova.h>

int main(void) {
  SourceItem item = {0};
  item.size = SOURCE_ITEM_SIZE;
  return item.size == 6496 && sizeof(CodecParameter) == 1644 ? 0 : 1;
}
