// The one definition of kernel_table. A family that is not built yet leaves
// its slots empty; resize_check_roi refuses the kinds that would reach them.
#include "kernel_table.h"

namespace kresize {

constinit const KernelSlot kernel_table[KERNEL_TABLE_SIZE] = {
    // 0-11: nearest neighbour, interleaved three channels, one channel, four channels
    resize_row_nearest_8_c3, resize_row_nearest_16_c3, resize_row_nearest_32_c3,
    resize_row_nearest_16_c3,
    resize_row_nearest_8_c1, resize_row_nearest_16_c1, resize_row_nearest_32_c1,
    resize_row_nearest_16_c1,
    resize_row_nearest_8_c4, resize_row_nearest_16_c4, resize_row_nearest_32_c4,
    resize_row_nearest_16_c4,
    // 12-14: nearest neighbour, 64-bit elements
    resize_row_nearest_64_c1, resize_row_nearest_64_c3, resize_row_nearest_64_c4,
    // 15-22: alternative linear set
    resize_row_linear_alt_8u_cn, resize_row_linear_alt_16u_cn, resize_row_linear_alt_32f_cn,
    resize_row_linear_alt_16s_cn,
    resize_row_linear_alt_8u_c1, resize_row_linear_alt_16u_c1, resize_row_linear_alt_32f_c1,
    resize_row_linear_alt_16s_c1,
    // 23-30: linear
    resize_row_linear_8u_cn, resize_row_linear_16u_cn, resize_row_linear_32f_cn,
    resize_row_linear_16s_cn,
    resize_row_linear_8u_c1, resize_row_linear_16u_c1, resize_row_linear_32f_c1,
    resize_row_linear_16s_c1,
    // 31-32: linear 64f c1, cn
    resize_row_linear_64f_c1, resize_row_linear_64f_cn,
    // 33-38: alternative cubic set
    resize_row_cubic_alt_8u_cn, resize_row_cubic_alt_16u_cn, resize_row_cubic_alt_32f_cn,
    resize_row_cubic_alt_8u_c1, resize_row_cubic_alt_16u_c1, resize_row_cubic_alt_32f_c1,
    // 39-46: cubic
    resize_row_cubic_8u_cn, resize_row_cubic_16u_cn, resize_row_cubic_32f_cn,
    resize_row_cubic_16s_cn,
    resize_row_cubic_8u_c1, resize_row_cubic_16u_c1, resize_row_cubic_32f_c1,
    resize_row_cubic_16s_c1,
    // 47-48: cubic 64f c1, cn
    resize_row_cubic_64f_c1, resize_row_cubic_64f_cn,
    // 49-54: alternative Lanczos set
    resize_row_lanczos_alt_8u_cn, resize_row_lanczos_alt_16u_cn, resize_row_lanczos_alt_32f_cn,
    resize_row_lanczos_alt_8u_c1, resize_row_lanczos_alt_16u_c1, resize_row_lanczos_alt_32f_c1,
    // 55-62: Lanczos
    resize_row_lanczos_8u_cn, resize_row_lanczos_16u_cn, resize_row_lanczos_32f_cn,
    resize_row_lanczos_16s_cn,
    resize_row_lanczos_8u_c1, resize_row_lanczos_16u_c1, resize_row_lanczos_32f_c1,
    resize_row_lanczos_16s_c1,
    // 63-64: Lanczos 64f c1, cn
    resize_row_lanczos_64f_c1, resize_row_lanczos_64f_cn,
};

static_assert(sizeof(kernel_table) / sizeof(kernel_table[0]) == KERNEL_TABLE_SIZE);

}  // namespace kresize
