#pragma once

// Picks a kernel body unrolled for its order: orders 1 to 12 call `fixed` with the order as a
// compile-time constant (std::integral_constant, usable as a template argument), any other order
// calls `other`. Header-only and free of vector code, so every kernel file, whatever instruction
// set it is built with, instantiates it with its own local lambdas.

#include <cstdint>
#include <type_traits>

template <uint32_t Order>
using BvacLpcOrder = std::integral_constant<uint32_t, Order>;

template <typename Fixed, typename Other>
inline void bvacDispatchLpcOrder(uint32_t order, Fixed&& fixed, Other&& other)
{
    switch (order)
    {
        case 1: fixed(BvacLpcOrder<1> {}); return;
        case 2: fixed(BvacLpcOrder<2> {}); return;
        case 3: fixed(BvacLpcOrder<3> {}); return;
        case 4: fixed(BvacLpcOrder<4> {}); return;
        case 5: fixed(BvacLpcOrder<5> {}); return;
        case 6: fixed(BvacLpcOrder<6> {}); return;
        case 7: fixed(BvacLpcOrder<7> {}); return;
        case 8: fixed(BvacLpcOrder<8> {}); return;
        case 9: fixed(BvacLpcOrder<9> {}); return;
        case 10: fixed(BvacLpcOrder<10> {}); return;
        case 11: fixed(BvacLpcOrder<11> {}); return;
        case 12: fixed(BvacLpcOrder<12> {}); return;
        default: other(); return;
    }
}
