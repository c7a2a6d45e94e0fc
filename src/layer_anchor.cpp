// Lets a layer's library exist while the layer has no sources of its own yet.
namespace zolvane::detail {
[[maybe_unused]] static const int layer_anchor = 0;
}
