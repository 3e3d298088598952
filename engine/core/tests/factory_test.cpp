/*
 * Checks the generic factory through small subclasses that register their creators in their
 * constructors. Shapes carry just a number, so a test can tell from it which creator ran and with
 * which argument. String keys and enum keys are both covered.
 */
#include "kestrane/core/Factory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace factory_test {

struct Shape {
    virtual ~Shape() = default;
    explicit Shape(int sideCount) : sides(sideCount) {}
    int sides;
};

// The side count is a template argument, so every instance has the same signature and can be
// registered as a plain function pointer. makeShape<4> called with 2 gives 8 sides.
template <int Sides>
std::unique_ptr<Shape> makeShape(int scale) {
    if (scale < 0) {
        throw std::invalid_argument("negative scale");
    }
    return std::make_unique<Shape>(Sides * scale);
}

class ShapeFactory : public kestrane::arch::Factory<std::string, Shape, int> {
public:
    ShapeFactory() {
        registerType("Triangle", &makeShape<3>);
        registerType("Square", &makeShape<4>);
    }
};

class OtherShapeFactory : public kestrane::arch::Factory<std::string, Shape, int> {
public:
    OtherShapeFactory() { registerType("Pentagon", &makeShape<5>); }
};

// The second registration throws inside the constructor, so no object of this class ever comes to
// exist.
class TwiceRegisteringFactory : public kestrane::arch::Factory<std::string, Shape, int> {
public:
    TwiceRegisteringFactory() {
        registerType("Square", &makeShape<4>);
        registerType("Square", &makeShape<3>);
    }
};

// The values are set apart from the positions, so the 12 expected in the error message can only be
// the enumerator's value, not its index.
enum class Layer { Dense = 7, Gated = 12 };

class LayerFactory : public kestrane::arch::Factory<Layer, Shape, int> {
public:
    LayerFactory() { registerType(Layer::Dense, &makeShape<1>); }
};

// Turns the outcome into text so that messages can be compared. Only runtime errors are caught;
// another exception type passes through and fails the test.
template <class Action>
std::string runtimeErrorOf(Action&& action) {
    try {
        action();
    } catch (const std::runtime_error& caught) {
        return caught.what();
    }
    return "(nothing thrown)";
}

TEST(Factory, CreatesRegisteredTypesWithTheirArguments) {
    const ShapeFactory factory;
    EXPECT_TRUE(factory.isRegistered("Square"));
    EXPECT_EQ(factory.create("Square", 2)->sides, 8);
    const auto first = factory.create("Triangle", 1);
    const auto second = factory.create("Triangle", 1);
    EXPECT_NE(first.get(), second.get());
    // Keys are expected in the order of registration, not sorted.
    EXPECT_EQ(factory.getRegisteredKeys(), (std::vector<std::string>{"Triangle", "Square"}));
}

TEST(Factory, KeysAreComparedExactly) {
    const ShapeFactory factory;
    for (const char* key : {"square", " Square", "Square ", ""}) {
        EXPECT_FALSE(factory.isRegistered(key)) << '"' << key << '"';
    }
}

TEST(Factory, UnknownKeysFailWithTheKeyInTheMessage) {
    const ShapeFactory factory;
    // An empty key is looked up like any other, so the message simply ends after "ID ".
    EXPECT_EQ(runtimeErrorOf([&] { factory.create("", 1); }), "Unable to find a type registered for ID ");
    EXPECT_EQ(runtimeErrorOf([&] { factory.create("Hexagon", 1); }), "Unable to find a type registered for ID Hexagon");
    const LayerFactory layers;
    EXPECT_EQ(runtimeErrorOf([&] { layers.create(Layer::Gated, 1); }), "Unable to find a type registered for ID 12");
    EXPECT_EQ(layers.create(Layer::Dense, 3)->sides, 3);
}

TEST(Factory, RegisteringAKeyTwiceFailsTheConstruction) {
    EXPECT_EQ(runtimeErrorOf([] { TwiceRegisteringFactory factory; }),
              "Unable to register a type twice for the same ID Square");
}

// Both classes derive from the same factory instantiation, so a registry shared through that base
// would make these checks fail.
TEST(Factory, FactoriesWithOtherKeysAreIndependent) {
    const ShapeFactory shapes;
    const OtherShapeFactory others;
    EXPECT_FALSE(shapes.isRegistered("Pentagon"));
    EXPECT_FALSE(others.isRegistered("Square"));
}

// std::invalid_argument is not a runtime error, so the creator's exception must arrive with its
// own type. The factory has to remain usable afterwards.
TEST(Factory, CreatorErrorsPassThrough) {
    const ShapeFactory factory;
    EXPECT_THROW(factory.create("Square", -1), std::invalid_argument);
    EXPECT_EQ(factory.create("Square", 1)->sides, 4);
}

}  // namespace factory_test
