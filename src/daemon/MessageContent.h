#pragma once
// What an urgent message shows, from a message request as the HTTP API and
// MQTT both take it: a text checked against what the sign can show, or a
// text drawn into a picture. Qt Gui (drawing); the main thread.

#include <QImage>

#include "ApiRequest.h"
#include "SignWorker.h"

namespace lumeno {

// A text drawn as render-text draws it; false with `error` (422) when the
// font is not installed.
bool RenderRequestPicture(const TRenderRequest &request, QImage &bitmap, TApiError &error);
// The content of `request`; false with `error` (422) for a text the sign
// cannot show or that does not fit a text item, or a font not installed.
bool MakeMessageContent(const TMessageRequest &request, TMessageContent &content, TApiError &error);

} // namespace lumeno
