/*
 * Converts content-stream bytes into a list of operators with their operands and back, using
 * qpdf's parser for reading and its unparser for writing. A callback object gathers operands until
 * an operator closes the group, and the list is returned only if no operand is left over and no
 * warning was raised. A round trip keeps the operations but not the original spacing.
 */
#include "content_filter/operations.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>

#include <exception>

namespace pelmar::vantrel {

namespace {

class OperationCollector : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle object) override {
        if (object.isOperator()) {
            // An operator follows its operands, so it takes those gathered so far. The clear puts
            // the moved-from vector into a known empty state for the next group.
            operations.push_back(Operation{object.getOperatorValue(), std::move(operands)});
            operands.clear();
        } else {
            operands.push_back(object);
        }
    }
    void handleEOF() override {}

    std::vector<Operation> operations;
    std::vector<QPDFObjectHandle> operands;
};

}  // namespace

std::optional<std::vector<Operation>> parse_operations(std::string_view data) {
    try {
        // The parser works on stream objects; a scratch document holds the one we need, with its complaints
        // kept off stderr.
        QPDF scratch;
        auto logger = QPDFLogger::create();
        logger->setInfo(logger->discard());
        logger->setWarn(logger->discard());
        logger->setError(logger->discard());
        scratch.setLogger(logger);
        scratch.setSuppressWarnings(true);
        scratch.emptyPDF();
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&scratch, std::string(data));
        OperationCollector collector;
        stream.parseAsContents(&collector);
        // "1 0 0 rg 5" ends with 5 still pending and is refused. Warnings are checked too, because
        // qpdf can report a bad token and carry on without throwing.
        if (scratch.anyWarnings() || !collector.operands.empty()) return std::nullopt;
        return std::move(collector.operations);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string encode_operations(const std::vector<Operation>& operations) {
    std::string out;
    for (const Operation& operation : operations) {
        for (QPDFObjectHandle operand : operation.operands) {
            if (operand.isInlineImage()) {
                // A space after this operand, as the others get, would add a byte to the image
                // data.
                out += operand.getInlineImageValue();
            } else {
                out += operand.unparse();
                out += ' ';
            }
        }
        out += operation.op;
        out += '\n';
    }
    return out;
}

std::string describe_operands(const std::vector<QPDFObjectHandle>& operands) {
    std::string out = "[";
    for (std::size_t i = 0; i < operands.size(); ++i) {
        if (i) out += ", ";
        QPDFObjectHandle o = operands[i];
        out += o.isInlineImage() ? std::string("<inline image>") : o.unparse();
    }
    out += ']';
    return out;
}

}  // namespace pelmar::vantrel
