#include "kestrane/ai/ModelKeys.hpp"
#include "kestrane/ai/TfLiteInterpreter.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>

namespace kestrane::ai {
namespace tflite_wrapper_test {

std::vector<std::uint8_t> modelBytes(const std::string& name) {
    std::ifstream in(std::string(KESTRANE_TFLITE_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The model encrypted under the test key, as a voice folder holds it.
std::filesystem::path encryptedCopy(const std::string& name) {
    const auto plain = modelBytes(name);
    const ModelKeys& keys = modelKeys();
    std::vector<std::uint8_t> cipher(plain.size() + 32);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    int last = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, keys.key.data(), keys.iv.data());
    EVP_EncryptUpdate(context, cipher.data(), &written, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context, cipher.data() + written, &last);
    EVP_CIPHER_CTX_free(context);
    cipher.resize(static_cast<std::size_t>(written + last));
    const auto path = std::filesystem::temp_directory_path() / ("kestrane-tflite-" + std::to_string(::getpid()) + "-" + name + ".dat");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(cipher.data()), static_cast<std::streamsize>(cipher.size()));
    return path;
}

class TfLiteInterpreterTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useTestModelKeys(); }
};

TEST_F(TfLiteInterpreterTest, AnEncryptedModelLoadsRunsAndStartsWithZeroedInputs) {
    const auto path = encryptedCopy("fully_connected_tanh.tflite");
    TfLiteInterpreter model;
    EncryptedTfLiteModelBuilder(modelKeys().key.data(), modelKeys().iv.data()).loadModel(path, model);
    std::filesystem::remove(path);
    EXPECT_EQ(model.modelBuffer, modelBytes("fully_connected_tanh.tflite"));
    model.loadFromInternalBuffer();
    tflite::Interpreter& interpreter = *model.interpreter();
    const float* input = interpreter.typedTensor<float>(interpreter.inputs()[0]);
    ASSERT_NE(input, nullptr);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(input[i], 0.0f);
    EXPECT_TRUE(interpreter.invoke());
}

TEST_F(TfLiteInterpreterTest, ZeroingRefusesAnInputOfAnotherTypeByItsCode) {
    TfLiteInterpreter model;
    model.modelBuffer = modelBytes("uint8_input.tflite");
    try {
        model.loadFromInternalBuffer();
        FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unknown type found: 3");
    }
}

TEST_F(TfLiteInterpreterTest, RefusesAnEmptyBufferAndAModelThatCannotRun) {
    TfLiteInterpreter model;
    try {
        model.loadFromInternalBuffer();
        FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "class std::runtime_error: Tried to call loadFromInternalBuffer() but internal buffer is empty\n");
    }
    model.modelBuffer = modelBytes("corrupt_unsupported_operator.tflite");
    EXPECT_THROW(model.loadFromInternalBuffer(), std::runtime_error);
    EXPECT_EQ(model.interpreter(), nullptr);
    model.modelBuffer = modelBytes("corrupt_stored_output_shape_wrong.tflite");
    try {
        model.loadFromInternalBuffer();
        FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("TfLiteInterpreter::AllocateTensors() returned error status: "), std::string::npos);
    }
}

}  // namespace kestrane::ai

}  // namespace tflite_wrapper_test
