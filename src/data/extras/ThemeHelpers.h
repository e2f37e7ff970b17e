#pragma once
// Theme style codes. The reading theme is the user default `textStyle` (0 light, 1 dark, 2 sepia); the codes
// are the toolbar style numbers: light 0, 1, 4; dark 2, 5, 7; sepia 3, 6.

// `textStyle` is 1.
bool isDarkTextStyle();
// Dark theme: 2 with the flag, 5 without; any other theme (sepia included): 1 or 4.
int styleCodeLightOrDark(bool flag);
// Sepia: 3 with the flag, 6 without; dark: 2 or 5; light: 1 or 4.
int styleCodeForTextStyle(bool flag);
bool isLightStyleCode(int code);
bool isDarkStyleCode(int code);
bool isSepiaStyleCode(int code);
