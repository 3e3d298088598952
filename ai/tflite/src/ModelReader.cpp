/*
 * Turns the bytes of a TFLite file into a Model, or throws a ModelError at the first rule the file
 * breaks. The reader checks size, identifier and table layout, then the root table, and then reads
 * the tensors, graph inputs and outputs, and operators of subgraph 0 into one Model. The order
 * matters: the table accessors can be used only after the layout check, and tensor indices can be
 * checked only once the whole tensor list is in place. Two last passes check that tensors are
 * written before they are read and that signatures name existing tensors.
 */
#include "kestrane/tflite/Model.hpp"
#include "kestrane/tflite/ModelError.hpp"

#include "Limits.hpp"
#include "Refusal.hpp"
#include "OperatorNames.hpp"
#include "model_generated.h"

#include <flatbuffers/flatbuffers.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestrane::tflite {

namespace {

// Names come from the file: shown shortened and with anything unprintable replaced.
std::string printableName(const flatbuffers::String* name) {
    if (name == nullptr) return {};
    std::string out;
    for (std::size_t i = 0; i < name->size() && out.size() < kMaxPrintedName; ++i) {
        const char c = name->c_str()[i];
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return out;
}

// A vector field left out of a flatbuffer reads as a null pointer, so absent and empty both count
// as 0. A nonzero count also tells the caller that the pointer may be dereferenced.
template <typename Vector>
std::size_t countOf(const Vector* vector) {
    return vector == nullptr ? 0 : vector->size();
}

std::string tensorLabel(std::size_t index, const std::string& name) {
    return "tensor " + std::to_string(index) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace

class ModelReader {
public:
    explicit ModelReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Model read() {
        verifyLayout();
        checkRoot();
        // checkRoot has made sure there is at least one subgraph. Further subgraphs are accepted,
        // but only checkSignatures looks at them.
        const fb::SubGraph* graph = root_->subgraphs()->Get(0);
        readTensors(*graph);
        model_.inputs_ = graphIndices(graph->inputs(), "graph input");
        model_.outputs_ = graphIndices(graph->outputs(), "graph output");
        readOperators(*graph);
        checkDataFlow();
        checkSignatures();
        // model_ is a member, so without the move it would be copied. The move leaves the reader
        // spent, which suits the temporary in fromBuffer.
        return std::move(model_);
    }

private:
    void verifyLayout() {
        // A 4-byte root offset and a 4-byte identifier make up the 8. The identifier test below
        // reads bytes 4 to 7 without knowing the buffer's length, so this check must come first.
        if (bytes_.size() < 8) refuseModel("the file is " + std::to_string(bytes_.size()) + " bytes, shorter than a header");
        if (bytes_.size() > kMaxModelBytes)
            refuseModel("the file is larger than the limit of " + std::to_string(kMaxModelBytes) + " bytes");
        if (!fb::ModelBufferHasIdentifier(bytes_.data())) refuseModel("the file identifier is not TFL3");
        // Checks that offsets, vectors and strings stay inside the buffer. The accessors used from
        // here on do no such checks themselves, so root_ is set only after this has passed.
        flatbuffers::Verifier verifier(bytes_.data(), bytes_.size());
        if (!fb::VerifyModelBuffer(verifier)) refuseModel("the file's tables do not verify (truncated or corrupt)");
        root_ = fb::GetModel(bytes_.data());
    }

    // Checks what the later steps take for granted about the root table. The subgraph, operator
    // code and buffer lists must be present before anything indexes them, and checkBufferIndex
    // dereferences the buffer list.
    void checkRoot() {
        if (root_->version() != 3) refuseModel("schema version " + std::to_string(root_->version()) + ", expected 3");
        if (countOf(root_->subgraphs()) == 0) refuseModel("the file has no subgraph");
        if (countOf(root_->operator_codes()) == 0) refuseModel("the file has no operator code");
        const auto* buffers = root_->buffers();
        if (countOf(buffers) == 0) refuseModel("the file has no buffer list");
        // A tensor without data can name buffer 0, and readTensor takes an empty buffer to mean
        // that the tensor is no constant. Data here would turn such tensors into constants.
        if (countOf(buffers->Get(0)->data()) != 0) refuseModel("buffer 0 is not empty");
        for (flatbuffers::uoffset_t i = 0; i < buffers->size(); ++i) {
            if (buffers->Get(i)->offset() > 1 || buffers->Get(i)->size() != 0)
                refuseModel("buffer " + std::to_string(i) + " keeps its data outside the flatbuffer");
        }
        if (countOf(root_->external_buffers()) != 0) refuseModel("external buffers are not supported");
        if (const auto* metadata = root_->metadata()) {
            for (const auto* entry : *metadata)
                checkBufferIndex(entry->buffer(), "metadata entry " + printableName(entry->name()));
        }
        if (const auto* old = root_->metadata_buffer()) {
            for (const auto index : *old) checkBufferIndex(static_cast<std::uint32_t>(index), "metadata buffer");
        }
    }

    void checkBufferIndex(std::uint32_t index, const std::string& who) const {
        if (index >= root_->buffers()->size())
            refuseModel(who + " names buffer " + std::to_string(index) + " of " + std::to_string(root_->buffers()->size()));
    }

    void readTensors(const fb::SubGraph& graph) {
        const std::size_t count = countOf(graph.tensors());
        if (count > kMaxTensors) refuseModel(std::to_string(count) + " tensors, over the limit of " + std::to_string(kMaxTensors));
        std::size_t totalBytes = 0;
        model_.tensors_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            TensorDescription tensor = readTensor(*graph.tensors()->Get(static_cast<flatbuffers::uoffset_t>(i)), i);
            // readTensor has already refused unsupported types, so the cast is valid, and has
            // capped the element count, so the products stay small. An INT8 tensor of 1000
            // elements adds 4000 + 1000 = 5000 bytes to the total.
            const std::size_t bytes = tensor.elementCount * elementSize(static_cast<ElementType>(tensor.fileType));
            // Dequantized constants grow to four bytes an element; count them at that size.
            totalBytes += tensor.elementCount * 4 + bytes;
            if (totalBytes > kMaxArenaBytes)
                refuseModel("the tensors need more than the limit of " + std::to_string(kMaxArenaBytes) + " bytes");
            model_.tensors_.push_back(std::move(tensor));
        }
    }

    TensorDescription readTensor(const fb::Tensor& source, std::size_t index) {
        TensorDescription tensor;
        tensor.name = printableName(source.name());
        const std::string label = tensorLabel(index, tensor.name);
        tensor.fileType = source.type();
        if (!isSupportedElementType(tensor.fileType))
            refuseModel(label + " has the unsupported type " + std::string(elementTypeName(tensor.fileType)) + " (" +
                   std::to_string(tensor.fileType) + ")");
        if (source.sparsity() != nullptr) refuseModel(label + " is sparse, which is not supported");
        if (countOf(source.variant_tensors()) != 0) refuseModel(label + " is a variant tensor, which is not supported");
        if (source.external_buffer() != 0) refuseModel(label + " keeps its data in an external file, which is not supported");
        tensor.shape = readShape(source.shape(), label);
        tensor.elementCount = elementCountOf(tensor.shape, label);
        const std::size_t elementBytes = elementSize(static_cast<ElementType>(tensor.fileType));
        // The cap is 536870912 / 8 = 67108864 elements. It comes before the size multiplication
        // below, so with elements of up to 8 bytes that product stays within 512 MiB.
        if (tensor.elementCount > kMaxArenaBytes / 8)
            refuseModel(label + " has more elements than the limit of " + std::to_string(kMaxArenaBytes / 8));
        checkBufferIndex(source.buffer(), label);
        // data is null or empty when the file gives the tensor no values, and constantData then
        // stays empty. checkDataFlow relies on that to tell constants from tensors that must get
        // their value elsewhere.
        const auto* data = root_->buffers()->Get(source.buffer())->data();
        tensor.isVariable = source.is_variable();
        if (countOf(data) != 0) {
            if (tensor.isVariable) refuseModel(label + " is a variable but carries data");
            // The match is exact, with neither padding nor a short tail accepted: a FLOAT32 tensor
            // of shape [2, 3] needs 2 * 3 * 4 = 24 bytes.
            if (data->size() != tensor.elementCount * elementBytes)
                refuseModel(label + " has " + std::to_string(data->size()) + " bytes of data, its shape " +
                       shapeText(tensor.shape) + " needs " + std::to_string(tensor.elementCount * elementBytes));
            tensor.constantData = {data->data(), data->size()};
        }
        tensor.quantization = readQuantization(source.quantization(), tensor, label);
        return tensor;
    }

    static Shape readShape(const flatbuffers::Vector<std::int32_t>* source, const std::string& label) {
        Shape shape;
        // A missing shape gives rank 0, the same as an empty one, and elementCountOf then counts
        // one element.
        if (source == nullptr) return shape;
        if (source->size() > kMaxRank)
            refuseModel(label + " has rank " + std::to_string(source->size()) + ", over the limit of " + std::to_string(kMaxRank));
        for (const auto dimension : *source) {
            if (dimension < 0) refuseModel(label + " has a negative dimension " + std::to_string(dimension));
            shape.push_back(dimension);
        }
        return shape;
    }

    // Multiplies the dimensions, starting from 1 so that a scalar has one element. The division
    // tests each step before it is taken: for [65536, 65536] the second step compares 65536 with
    // 4294967295 / 65536 = 65535 and refuses. A zero dimension skips the division and makes the
    // count 0, but it can't rescue a product that overflowed before it.
    static std::size_t elementCountOf(const Shape& shape, const std::string& label) {
        std::uint64_t count = 1;
        for (const auto dimension : shape) {
            if (dimension != 0 && count > std::numeric_limits<std::uint32_t>::max() / static_cast<std::uint64_t>(dimension))
                refuseModel(label + " has a shape " + shapeText(shape) + " whose element count overflows");
            count *= static_cast<std::uint64_t>(dimension);
        }
        return static_cast<std::size_t>(count);
    }

    static Quantization readQuantization(const fb::QuantizationParameters* source, const TensorDescription& tensor,
                                         const std::string& label) {
        Quantization quantization;
        if (source == nullptr) return quantization;
        if (source->details_type() != fb::QuantizationDetails_NONE)
            refuseModel(label + " uses a quantization scheme other than affine, which is not supported");
        const std::size_t scales = countOf(source->scale());
        // No scales means the tensor is not quantized; zero points are then ignored.
        if (scales == 0) return quantization;
        const std::int32_t axis = source->quantized_dimension();
        // With several scales the axis must exist and have exactly that length: shape [16, 3, 3,
        // 8] with axis 3 needs 8 scales. With one scale the axis is stored without this check, so
        // it has meaning only when scales holds more than one entry.
        if (scales != 1) {
            if (axis < 0 || static_cast<std::size_t>(axis) >= tensor.shape.size() ||
                static_cast<std::size_t>(tensor.shape[static_cast<std::size_t>(axis)]) != scales)
                refuseModel(label + " has " + std::to_string(scales) + " scales that do not match its quantized dimension");
        }
        const std::size_t zeroPoints = countOf(source->zero_point());
        // A single zero point may serve all scales. It is stored once, not repeated, so zeroPoints
        // can be shorter than scales and code that indexes both must allow for that.
        if (zeroPoints != scales && zeroPoints != 1)
            refuseModel(label + " has " + std::to_string(zeroPoints) + " zero points for " + std::to_string(scales) + " scales");
        const bool isUnsigned = tensor.fileType == static_cast<int>(ElementType::UInt8);
        for (const float scale : *source->scale()) {
            if (!std::isfinite(scale) || scale <= 0.0f) refuseModel(label + " has a scale that is not a positive number");
            quantization.scales.push_back(scale);
        }
        for (const std::int64_t zeroPoint : *source->zero_point()) {
            // UINT8 gets 0 to 255 and every other type the signed 8-bit range, so a zero point of
            // 200 passes for UINT8 and is refused for INT8.
            const bool fits = isUnsigned ? (zeroPoint >= 0 && zeroPoint <= 255) : (zeroPoint >= -128 && zeroPoint <= 127);
            if (!fits) refuseModel(label + " has the zero point " + std::to_string(zeroPoint) + ", outside its type");
            quantization.zeroPoints.push_back(zeroPoint);
        }
        quantization.axis = axis;
        return quantization;
    }

    std::vector<std::int32_t> graphIndices(const flatbuffers::Vector<std::int32_t>* source, const std::string& who) const {
        std::vector<std::int32_t> indices;
        if (source == nullptr) return indices;
        for (const auto index : *source) {
            checkTensorIndex(index, who);
            indices.push_back(index);
        }
        return indices;
    }

    void checkTensorIndex(std::int64_t index, const std::string& who) const {
        if (index < 0 || static_cast<std::size_t>(index) >= model_.tensors_.size())
            refuseModel(who + " names tensor " + std::to_string(index) + " of " + std::to_string(model_.tensors_.size()));
    }

    // Settles one code from the two fields that can hold it. A file may fill only the narrow one;
    // codes above 127 put the placeholder there and the real value in the wide one. Narrow 3 with
    // wide 0 gives 3, narrow 127 with wide 150 gives 150, and narrow 3 with wide 4 is refused.
    int operatorCode(const fb::OperatorCode& code, std::size_t index) const {
        const std::string label = "operator code " + std::to_string(index);
        const int narrow = code.deprecated_builtin_code();
        const int wide = code.builtin_code();
        if (narrow < 0) refuseModel(label + " has a negative code");
        if (narrow > 0 && narrow < kPlaceholderForGreaterCodes && wide != 0 && wide != narrow)
            refuseModel(label + " has two different codes");
        if (narrow == kPlaceholderForGreaterCodes && wide <= kPlaceholderForGreaterCodes)
            refuseModel(label + " defers to a 32-bit code that is below 128");
        const int result = std::max(narrow, wide);
        // The second test catches a file that leaves the narrow field at 0 and puts 127 itself in
        // the wide one.
        if (result >= kOperatorCodeCount || result == kPlaceholderForGreaterCodes)
            refuseModel(label + " has the unknown operator code " + std::to_string(result));
        if (result == 32) {
            if (code.custom_code() == nullptr) refuseModel(label + " is a custom operator without a name");
            refuseModel("the custom operator " + printableName(code.custom_code()) + " is not supported");
        }
        return result;
    }

    void readOperators(const fb::SubGraph& graph) {
        const auto* codes = root_->operator_codes();
        const std::size_t count = countOf(graph.operators());
        if (count > kMaxOperators) refuseModel(std::to_string(count) + " operators, over the limit of " + std::to_string(kMaxOperators));
        for (std::size_t i = 0; i < count; ++i) {
            const fb::Operator& source = *graph.operators()->Get(static_cast<flatbuffers::uoffset_t>(i));
            const std::string label = "operator " + std::to_string(i);
            if (source.opcode_index() >= codes->size())
                refuseModel(label + " names operator code " + std::to_string(source.opcode_index()) + " of " +
                       std::to_string(codes->size()));
            const fb::OperatorCode& code = *codes->Get(source.opcode_index());
            OperatorDescription op;
            // Codes are resolved for each operator, not for the list as a whole, so an unsupported
            // entry is refused only when an operator uses it.
            op.code = operatorCode(code, source.opcode_index());
            op.version = code.version();
            // Keeps a pointer into the file's bytes, through which OpContext reads the options
            // later. The buffer passed to fromBuffer must therefore outlive that use.
            op.source = &source;
            const std::string named = label + " (" + std::string(operatorName(op.code)) + ")";
            if (countOf(source.inputs()) > kMaxOperandsPerOperator || countOf(source.outputs()) > kMaxOperandsPerOperator)
                refuseModel(named + " has more operands than the limit of " + std::to_string(kMaxOperandsPerOperator));
            if (countOf(source.custom_options()) != 0) refuseModel(named + " carries custom options");
            if (source.builtin_options_2_type() != fb::BuiltinOptions2_NONE) refuseModel(named + " carries second options");
            if (source.large_custom_options_offset() != 0 || source.large_custom_options_size() != 0)
                refuseModel(named + " carries custom options outside the flatbuffer");
            if (countOf(source.intermediates()) != 0) refuseModel(named + " has intermediate tensors, which are not supported");
            if (countOf(source.mutating_variable_inputs()) != 0 &&
                countOf(source.mutating_variable_inputs()) != countOf(source.inputs()))
                refuseModel(named + " marks mutated inputs for a different number of inputs");
            if (source.inputs() != nullptr) {
                for (const auto index : *source.inputs()) {
                    // -1 marks an optional input left out. It stays in the list so that later
                    // inputs keep their positions, and OpContext::optionalInput turns it into
                    // null. Outputs have no such marker.
                    if (index != -1) checkTensorIndex(index, named + " input");
                    op.inputs.push_back(index);
                }
            }
            if (source.outputs() != nullptr) {
                for (const auto index : *source.outputs()) {
                    checkTensorIndex(index, named + " output");
                    op.outputs.push_back(index);
                }
            }
            model_.operators_.push_back(std::move(op));
        }
    }

    // Walks the operators in file order with a flag for each tensor that has a value by then.
    // Constants and variables start with one, graph inputs follow, and each operator adds its
    // outputs after its inputs are checked. If operator 0 turns tensor 0 into 1 and operator 1
    // turns 1 into 2, swapping them is refused, because tensor 1 would be read before it is
    // written. Indices are used unchecked here, since earlier steps checked them.
    void checkDataFlow() const {
        const std::size_t count = model_.tensors_.size();
        std::vector<char> defined(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& tensor = model_.tensors_[i];
            defined[i] = (!tensor.constantData.empty() || tensor.isVariable) ? 1 : 0;
        }
        for (const auto index : model_.inputs_) {
            const auto& tensor = model_.tensors_[static_cast<std::size_t>(index)];
            if (!tensor.constantData.empty()) refuseModel(tensorLabel(static_cast<std::size_t>(index), tensor.name) + " is a graph input and a constant");
            defined[static_cast<std::size_t>(index)] = 1;
        }
        for (std::size_t i = 0; i < model_.operators_.size(); ++i) {
            const auto& op = model_.operators_[i];
            const std::string named = "operator " + std::to_string(i) + " (" + std::string(operatorName(op.code)) + ")";
            for (const auto index : op.inputs) {
                if (index >= 0 && defined[static_cast<std::size_t>(index)] == 0)
                    refuseModel(named + " reads " + tensorLabel(static_cast<std::size_t>(index), model_.tensors_[static_cast<std::size_t>(index)].name) +
                           " before anything writes it");
            }
            for (const auto index : op.outputs) {
                const auto& tensor = model_.tensors_[static_cast<std::size_t>(index)];
                const std::string label = tensorLabel(static_cast<std::size_t>(index), tensor.name);
                if (!tensor.constantData.empty() || tensor.isVariable) refuseModel(named + " writes the constant or variable " + label);
                // Each tensor gets at most one writer. This also refuses an output that is a graph
                // input, and the same index listed twice by one operator.
                if (defined[static_cast<std::size_t>(index)] != 0) refuseModel(named + " writes " + label + ", which is already written");
                defined[static_cast<std::size_t>(index)] = 1;
            }
        }
        for (const auto index : model_.outputs_) {
            if (defined[static_cast<std::size_t>(index)] == 0)
                refuseModel(tensorLabel(static_cast<std::size_t>(index), model_.tensors_[static_cast<std::size_t>(index)].name) +
                       " is a graph output that nothing writes");
        }
    }

    // Signatures aren't stored in the model; this only refuses indices that are out of range. A
    // signature can name any subgraph, so its tensors are counted from the file and not from
    // model_, which holds subgraph 0 alone.
    void checkSignatures() const {
        const auto* signatures = root_->signature_defs();
        if (signatures == nullptr) return;
        const auto* graphs = root_->subgraphs();
        for (const auto* signature : *signatures) {
            if (signature->subgraph_index() >= graphs->size())
                refuseModel("a signature names subgraph " + std::to_string(signature->subgraph_index()) + " of " +
                       std::to_string(graphs->size()));
            const std::size_t tensors = countOf(graphs->Get(signature->subgraph_index())->tensors());
            for (const auto* maps : {signature->inputs(), signature->outputs()}) {
                if (maps == nullptr) continue;
                for (const auto* map : *maps) {
                    if (map->tensor_index() >= tensors)
                        refuseModel("a signature names tensor " + std::to_string(map->tensor_index()) + " of " + std::to_string(tensors));
                }
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    const fb::Model* root_ = nullptr;
    Model model_;
};

Model Model::fromBuffer(std::span<const std::uint8_t> bytes) { return ModelReader(bytes).read(); }

}  // namespace kestrane::tflite
