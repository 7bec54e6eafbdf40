#pragma once

#include "platform/message_presenter.h"

#include <QStringList>

namespace qv::test {

// Yes to every question, the default to every other box; keeps what was shown.
class YesPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        texts << request.text;
        if (request.icon == MsgIcon::Question)
            return noToProcessing && request.text.startsWith(QLatin1String("Found batchfile from")) ? MsgAnswer::No
                                                                                                    : MsgAnswer::Yes;
        return request.defaultAnswer == MsgAnswer::None ? MsgAnswer::Ok : request.defaultAnswer;
    }
    QStringList texts;
    bool noToProcessing = false; // No to "Process it now?"
};

} // namespace qv::test
