// The one definition of kernel_table: every slot filled by name.
#include "resize/kernel_table.h"

namespace kresize {
namespace {

// Builds the table at compile time by naming each slot once and letting the type of the assigned
// kernel choose the KernelSlot constructor. That constructor records the family and sets the
// matching union member together, so tag and pointer agree, and a function whose signature fits no
// family does not compile. Readers index the finished table by slot id and must call through the
// member that the family tag names.
constexpr std::array<KernelSlot, KERNEL_TABLE_SIZE> make_kernel_table() {
  // Value-initialisation runs the default constructor on each element, so a slot added to the enum
  // but not assigned below still compiles and stays Empty with a null pointer.
  std::array<KernelSlot, KERNEL_TABLE_SIZE> t{};
  t[SLOT_NEAREST_8U_C3] = resize_row_nearest_8_c3;
  t[SLOT_NEAREST_16U_C3] = resize_row_nearest_16_c3;
  t[SLOT_NEAREST_32F_C3] = resize_row_nearest_32_c3;
  // Nearest neighbour gathers pixels without weighting them, so signed and unsigned 16-bit slots
  // share one kernel per channel count.
  t[SLOT_NEAREST_16S_C3] = resize_row_nearest_16_c3;
  t[SLOT_NEAREST_8U_C1] = resize_row_nearest_8_c1;
  t[SLOT_NEAREST_16U_C1] = resize_row_nearest_16_c1;
  t[SLOT_NEAREST_32F_C1] = resize_row_nearest_32_c1;
  t[SLOT_NEAREST_16S_C1] = resize_row_nearest_16_c1;
  t[SLOT_NEAREST_8U_C4] = resize_row_nearest_8_c4;
  t[SLOT_NEAREST_16U_C4] = resize_row_nearest_16_c4;
  t[SLOT_NEAREST_32F_C4] = resize_row_nearest_32_c4;
  t[SLOT_NEAREST_16S_C4] = resize_row_nearest_16_c4;
  t[SLOT_NEAREST_64F_C1] = resize_row_nearest_64_c1;
  t[SLOT_NEAREST_64F_C3] = resize_row_nearest_64_c3;
  t[SLOT_NEAREST_64F_C4] = resize_row_nearest_64_c4;
  t[SLOT_LINEAR_ALT_8U_CN] = resize_row_linear_alt_8u_cn;
  t[SLOT_LINEAR_ALT_16U_CN] = resize_row_linear_alt_16u_cn;
  t[SLOT_LINEAR_ALT_32F_CN] = resize_row_linear_alt_32f_cn;
  t[SLOT_LINEAR_ALT_16S_CN] = resize_row_linear_alt_16s_cn;
  t[SLOT_LINEAR_ALT_8U_C1] = resize_row_linear_alt_8u_c1;
  t[SLOT_LINEAR_ALT_16U_C1] = resize_row_linear_alt_16u_c1;
  t[SLOT_LINEAR_ALT_32F_C1] = resize_row_linear_alt_32f_c1;
  t[SLOT_LINEAR_ALT_16S_C1] = resize_row_linear_alt_16s_c1;
  t[SLOT_LINEAR_8U_CN] = resize_row_linear_8u_cn;
  t[SLOT_LINEAR_16U_CN] = resize_row_linear_16u_cn;
  t[SLOT_LINEAR_32F_CN] = resize_row_linear_32f_cn;
  t[SLOT_LINEAR_16S_CN] = resize_row_linear_16s_cn;
  t[SLOT_LINEAR_8U_C1] = resize_row_linear_8u_c1;
  t[SLOT_LINEAR_16U_C1] = resize_row_linear_16u_c1;
  t[SLOT_LINEAR_32F_C1] = resize_row_linear_32f_c1;
  t[SLOT_LINEAR_16S_C1] = resize_row_linear_16s_c1;
  // In the 64-bit pairs the one-channel slot precedes the interleaved one, the reverse of the
  // other blocks, so a slot must not be computed from a fixed offset.
  t[SLOT_LINEAR_64F_C1] = resize_row_linear_64f_c1;
  t[SLOT_LINEAR_64F_CN] = resize_row_linear_64f_cn;
  t[SLOT_CUBIC_ALT_8U_CN] = resize_row_cubic_alt_8u_cn;
  t[SLOT_CUBIC_ALT_16U_CN] = resize_row_cubic_alt_16u_cn;
  t[SLOT_CUBIC_ALT_32F_CN] = resize_row_cubic_alt_32f_cn;
  t[SLOT_CUBIC_ALT_8U_C1] = resize_row_cubic_alt_8u_c1;
  t[SLOT_CUBIC_ALT_16U_C1] = resize_row_cubic_alt_16u_c1;
  t[SLOT_CUBIC_ALT_32F_C1] = resize_row_cubic_alt_32f_c1;
  t[SLOT_CUBIC_8U_CN] = resize_row_cubic_8u_cn;
  t[SLOT_CUBIC_16U_CN] = resize_row_cubic_16u_cn;
  t[SLOT_CUBIC_32F_CN] = resize_row_cubic_32f_cn;
  t[SLOT_CUBIC_16S_CN] = resize_row_cubic_16s_cn;
  t[SLOT_CUBIC_8U_C1] = resize_row_cubic_8u_c1;
  t[SLOT_CUBIC_16U_C1] = resize_row_cubic_16u_c1;
  t[SLOT_CUBIC_32F_C1] = resize_row_cubic_32f_c1;
  t[SLOT_CUBIC_16S_C1] = resize_row_cubic_16s_c1;
  // These have the same float-pointer signature as the other cubic kernels, so their tag is plain
  // Cubic and does not reveal the weight type.
  t[SLOT_CUBIC_64F_C1] = resize_row_cubic_64f_c1;
  t[SLOT_CUBIC_64F_CN] = resize_row_cubic_64f_cn;
  // The extra edge arguments give these the LanczosAlt tag, not Lanczos.
  t[SLOT_LANCZOS_ALT_8U_CN] = resize_row_lanczos_alt_8u_cn;
  t[SLOT_LANCZOS_ALT_16U_CN] = resize_row_lanczos_alt_16u_cn;
  t[SLOT_LANCZOS_ALT_32F_CN] = resize_row_lanczos_alt_32f_cn;
  t[SLOT_LANCZOS_ALT_8U_C1] = resize_row_lanczos_alt_8u_c1;
  t[SLOT_LANCZOS_ALT_16U_C1] = resize_row_lanczos_alt_16u_c1;
  t[SLOT_LANCZOS_ALT_32F_C1] = resize_row_lanczos_alt_32f_c1;
  t[SLOT_LANCZOS_8U_CN] = resize_row_lanczos_8u_cn;
  t[SLOT_LANCZOS_16U_CN] = resize_row_lanczos_16u_cn;
  t[SLOT_LANCZOS_32F_CN] = resize_row_lanczos_32f_cn;
  t[SLOT_LANCZOS_16S_CN] = resize_row_lanczos_16s_cn;
  t[SLOT_LANCZOS_8U_C1] = resize_row_lanczos_8u_c1;
  t[SLOT_LANCZOS_16U_C1] = resize_row_lanczos_16u_c1;
  t[SLOT_LANCZOS_32F_C1] = resize_row_lanczos_32f_c1;
  t[SLOT_LANCZOS_16S_C1] = resize_row_lanczos_16s_c1;
  // Weights of type const double* select the Lanczos64f constructor.
  t[SLOT_LANCZOS_64F_C1] = resize_row_lanczos_64f_c1;
  t[SLOT_LANCZOS_64F_CN] = resize_row_lanczos_64f_cn;
  return t;
}

}  // namespace

// constinit rejects any run-time initialisation, so static initialisers elsewhere can read the
// table whatever their order. The extern declaration in the header gives this const object
// external linkage.
constinit const std::array<KernelSlot, KERNEL_TABLE_SIZE> kernel_table = make_kernel_table();

}  // namespace kresize
