#pragma once
// The values the window's line settings take, apart from how any control or file holds them.
namespace line {

enum class Parity { None, Odd, Even };
enum class FlowControl { None, RtsCts, XonXoff };

// The rate list's "Customizado": the rate is the one the operator typed.
inline constexpr int kCustomRate = 0;

} // namespace line
