/* Preloaded into the processes the tests start (child_reports.h). GCC
 * builds a program with AddressSanitizer and UndefinedBehaviorSanitizer
 * against two runtimes: the first takes log_path from its options, the
 * second prints to standard error whatever UBSAN_OPTIONS say, and a child
 * of the library has /dev/null there. This points the second runtime at the
 * log_path of UBSAN_OPTIONS when the process starts; in a process without
 * that runtime it does nothing. */
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void send_ubsan_reports_to_log_path(void) {
  const char* options = getenv("UBSAN_OPTIONS");
  if (!options) return;
  /* The last log_path wins, as when the runtime reads its options. */
  const char* path = NULL;
  for (const char* at = strstr(options, "log_path="); at; at = strstr(at + 1, "log_path="))
    if (at == options || at[-1] == ':') path = at + strlen("log_path=");
  if (!path) return;
  char copy[4096];
  size_t length = strcspn(path, ":");
  if (length == 0 || length >= sizeof copy) return;
  memcpy(copy, path, length);
  copy[length] = '\0';
  void* runtime = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!runtime) return;
  void (*set_report_path)(const char*) = (void (*)(const char*))dlsym(runtime, "__sanitizer_set_report_path");
  if (set_report_path) set_report_path(copy);
  dlclose(runtime);
}
