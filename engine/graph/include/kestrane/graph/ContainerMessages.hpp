#pragma once

// Messages of the AudioGraphException that the container nodes raise, one per failure.
namespace kestrane::core::nodes::containermessages {

inline constexpr const char* nullChild = "A container cannot take a null node as a child";
inline constexpr const char* nonSpectralChild = "A spectral container takes only spectral nodes as children";
inline constexpr const char* designatedPositionTooLarge =
    "The position is past the designated children of the container";
inline constexpr const char* noFreeDesignatedPlace = "Every designated child of the container is already set";
inline constexpr const char* designatedPositionMismatch =
    "A designated child must be added at the position that follows the children already there";
inline constexpr const char* cannotRemove = "A null node or a node without a type name cannot be removed";
inline constexpr const char* notAChild = "The node is not a child of the container";
inline constexpr const char* cannotSwap = "Both nodes to swap must be children of the container";

}  // namespace kestrane::core::nodes::containermessages
