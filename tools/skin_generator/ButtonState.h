#pragma once

//! The three looks every skinned button has.
enum class ButtonState { Normal, Hover, Pressed };
