// The renaming tools of the tools window: case, words, accents, number prefixes, performer folders.

#include "tools/m3uExtrasU.h"

void TFm3uExtras::SpeedButton1Click() {}
void TFm3uExtras::SpeedButton2Click() {}
void TFm3uExtras::SpeedButton3Click() {}
void TFm3uExtras::SpeedButton4Click() {}
void TFm3uExtras::SpeedButton5Click() {}
void TFm3uExtras::SpeedButton6Click() {}
void TFm3uExtras::SpeedButton8Click() {}
void TFm3uExtras::SpeedButton9Click() {}
void TFm3uExtras::SpeedButton16Click() {}
void TFm3uExtras::DrawPrefixNumbers() {}
