// The answers read from the instrument: the record total, the stream after it in the same
// answer, and the identification cut into its fields.
#include "fuzz/input.h"
#include "session/protocol.h"

using namespace zora;
using zora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const QByteArray reply = in.rest();

    const std::optional<int> total = ParseRecordTotal(reply);
    if (total) {
        check(*total >= 0 && *total <= 99999, "a total has five digits");
        check(QByteArray::number(*total).rightJustified(5, '0') == reply.left(5),
              "the total is its five digits");
    }
    const QByteArray stream = RecordStreamAfterTotal(reply);
    check(reply.endsWith(stream), "the stream is the end of the answer");
    check(stream.isEmpty() || reply.size() - stream.size() >= 6, "the stream starts after the total's line");

    const IdentificationView v = CutIdentification(reply);
    check(v.kept.model.size() <= 7 && v.kept.serial.size() <= 6 && v.kept.software.size() <= 5 &&
              v.kept.hardware.size() <= 4,
          "identification fields keep their widths");
    check(v.kept.model == reply.left(7), "the model is characters 1-7");
    return 0;
}
