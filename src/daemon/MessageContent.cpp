/*
 * Turns a message request into what the sign shows. A picture request has its font family checked,
 * then its text is drawn with the requested options. A plain text must pass MessageTextFits and is
 * passed through as it is. Either refusal comes back as a 422 API error.
 */
#include "MessageContent.h"

#include "TextRenderer.h"

namespace lumeno {

bool RenderRequestPicture(const TRenderRequest &r, QImage &bitmap, TApiError &error)
{
    if (!TTextRenderer::FamilyInstalled(r.Options.Family)) {
        error = MakeApiError(422, "refused", "the font family " + r.Options.Family.left(80).toStdString() +
                                                 " is not installed on the service's computer");
        return false;
    }
    bitmap = TTextRenderer::Render(r.Text, r.Options).Picture;
    return true;
}

bool MakeMessageContent(const TMessageRequest &m, TMessageContent &content, TApiError &error)
{
    // Reset first so that no field from an earlier use of `content` survives.
    content = TMessageContent();
    content.Picture = m.Picture;
    if (m.Picture) {
        content.Text = m.Render.Text;
        return RenderRequestPicture(m.Render, content.Bitmap, error);
    }
    std::string why;
    if (!MessageTextFits(m.Text, why)) {
        error = MakeApiError(422, "refused", "text: " + why + "; send it as \"picture\" to draw it");
        return false;
    }
    content.Text = m.Text;
    return true;
}

} // namespace lumeno
