/*
 * Computes a number from a text formula over four inputs, a to d, using muParser. A new text is
 * compiled at once into a parser that reads the inputs where they are stored. A new input only
 * writes its number there and marks the node changed, and update then evaluates the formula and
 * passes the result on.
 */
#include "kestrane/parameters/VAudioParamMathExpr.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <muParser.h>

#include <limits>
#include <numbers>

namespace kestrane::core::parameters {

namespace {

constexpr int expressionId = 2;
constexpr int firstVariableId = 3;
constexpr int lastInputId = 6;

// The inputs are doubles, which the type stores itself.
constexpr Setting expressionSettings[] = {
    textSetting(attributes::expression, expressionId),
    freeNumberSetting(attributes::operandA, firstVariableId, 0.0f).appliedByNode(),
    freeNumberSetting(attributes::operandB, firstVariableId + 1, 0.0f).appliedByNode(),
    freeNumberSetting(attributes::operandC, firstVariableId + 2, 0.0f).appliedByNode(),
    freeNumberSetting(attributes::operandD, lastInputId, 0.0f).appliedByNode(),
};

// The constants every expression can use beside the inputs.
constexpr double euler = 2.718281828459045;
// A constant for formulas, much larger than the machine epsilon of a double, which is about
// 2.2e-16.
constexpr double epsilon = 1e-10;

// The kind of failure a parser error code stands for, as the error lines name it.
const char* errorKind(mu::EErrorCodes code) {
    switch (code) {
        case mu::ecUNASSIGNABLE_TOKEN:
        case mu::ecINVALID_NAME:
        case mu::ecNAME_CONFLICT: return "Symbol Error";
        case mu::ecINVALID_CHARACTERS_FOUND:
        case mu::ecIDENTIFIER_TOO_LONG:
        case mu::ecEXPRESSION_TOO_LONG: return "Lexer Error";
        case mu::ecDOMAIN_ERROR:
        case mu::ecDIV_BY_ZERO: return "Numeric Error";
        case mu::ecINTERNAL_ERROR:
        case mu::ecGENERIC: return "Parser Error";
        // All codes not listed above, such as those for misplaced operators or missing brackets,
        // count as faults in the syntax.
        default: return "Syntax Error";
    }
}

}  // namespace

VAudioParamMathExpr::VAudioParamMathExpr(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly),
      inputs_{VariableDouble(std::string(attributes::operandA), 0.0),
              VariableDouble(std::string(attributes::operandB), 0.0),
              VariableDouble(std::string(attributes::operandC), 0.0),
              VariableDouble(std::string(attributes::operandD), 0.0)},
      expression_(std::string(attributes::expression), "a") {
    registerSettings(expressionSettings, {&expression_, nullptr, nullptr, nullptr, nullptr});
    registerVariables({&inputs_[0], &inputs_[1], &inputs_[2], &inputs_[3]});
}

VAudioParamMathExpr::~VAudioParamMathExpr() = default;

std::string_view VAudioParamMathExpr::getTypeName() const { return "VAudioParameterMathExpr"; }

std::string_view VAudioParamMathExpr::getVersion() const { return "2.0.0"; }

int VAudioParamMathExpr::setParameter(int id, float value) {
    // These ids are reported as handled but change nothing here. The test must come before the
    // range check, which would refuse such an id if it lies outside the inputs.
    if (isNodeSwitchId(id)) {
        return id;
    }
    // This also refuses the expression's own id, which takes text through setParameterEx.
    if (id < firstVariableId || id > lastInputId) {
        return -1;
    }
    // The ids run on without gaps from firstVariableId, so id 4 is the second input, known to
    // formulas as b.
    inputs_[id - firstVariableId].setValueClamped(value);
    markChanged();
    return id;
}

int VAudioParamMathExpr::setParameterEx(int id, std::string_view text, std::string_view) {
    if (id != expressionId) {
        return -1;
    }
    // The text is stored before it is compiled. When compile throws, the text stays, but the node
    // is not marked changed.
    expression_.value.assign(text);
    compile();
    markChanged();
    return id;
}

void VAudioParamMathExpr::compile() {
    // The old formula goes first, so after a failed compile evaluate gives 0 rather than results
    // of a formula that no longer matches the text.
    parser_.reset();
    // Built in a local and moved into parser_ only after it has evaluated once, so a parser that
    // failed is never kept.
    auto parser = std::make_unique<mu::Parser>();
    const char* const names[] = {"a", "b", "c", "d"};
    try {
        for (int i = 0; i < 4; ++i) {
            // The parser keeps the address, not the number. New inputs therefore need no new
            // compile, but the inputs must stay where they are in memory as long as the parser
            // lives.
            parser->DefineVar(names[i], &inputs_[i].value);
        }
        parser->DefineConst("pi", std::numbers::pi);
        parser->DefineConst("epsilon", epsilon);
        parser->DefineConst("inf", std::numeric_limits<double>::infinity());
        parser->DefineConst("e", euler);
        parser->SetExpr(expression_.value);
        // Parsing happens at the first evaluation; doing it here keeps it off the audio thread.
        parser->Eval();
    } catch (const mu::Parser::exception_type& error) {
        std::string message = "The math expression cannot be compiled:\n";
        message += "Error 0 Position: " + std::to_string(error.GetPos()) + " Type: " + errorKind(error.GetCode()) +
                   " Msg: " + error.GetMsg() + "\n";
        throw exceptions::AudioGraphException(message);
    }
    parser_ = std::move(parser);
}

double VAudioParamMathExpr::evaluate() const { return parser_ ? parser_->Eval() : 0.0; }

void VAudioParamMathExpr::update() {
    output_ = value_.setValueClamped(static_cast<float>(evaluate()));
    propagate();
}

}  // namespace kestrane::core::parameters
