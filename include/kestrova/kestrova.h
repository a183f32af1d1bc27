/* Kestrova: the host interface of libKestrovaDLL. Usable from C11 and C++. */
#ifndef KESTROVA_H
#define KESTROVA_H

#include "host_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KESTROVA_API __attribute__((visibility("default")))

#ifdef __cplusplus
}
#endif

#endif /* KESTROVA_H */
