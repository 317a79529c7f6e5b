// A menu: children by name and an optional background. Keys: "background", "element".
#include "shell/console.h"
#include "ui/ui_local.h"
#include "vok/base/Log.h"
#include "vok/video/Texture2D.h"

namespace {

int menuDepth = 0;  // menus being drawn, fed or reset, one inside the other

}  // namespace

UIMenu::~UIMenu() { delete backgroundTexture; }

void UIMenu::setProperty(std::string key, std::string value) {
    UIElement::setProperty(key, value);
    if (key == "background") {
        background = value;
        UI_LoadImageFile(background, name_, backgroundTexture);
    } else if (key == "element") {
        // Before the menu has a name, the child keeps the parent it named itself.
        UIElement* child = UI_FindElement(value);
        if (child && !name_.empty()) child->setProperty("parent", name_);
        elements.push_back(value);
    }
}

bool UIMenu::enter(const char* operation) {
    if (active_ || menuDepth >= kMaxMenuDepth) {
        if (!warned_) {
            vok::base::log(operation, vok::base::LOG_WARNING)
                << "menu \"" << name_ << "\" " << (active_ ? "holds itself" : "is nested too deep") << "; skipped\n";
            warned_ = true;
        }
        return false;
    }
    active_ = true;
    ++menuDepth;
    return true;
}

void UIMenu::leave() {
    active_ = false;
    --menuDepth;
}

void UIMenu::draw(float offsetX, float offsetY) {
    if (!enter("UIMenu::draw")) return;
    if (backgroundTexture) C_DrawImage(backgroundTexture, nullptr, location, 0);
    for (const std::string& childName : elements)
        if (UIElement* child = UI_FindElement(childName)) child->draw(offsetX + location.x, offsetY + location.y);
    leave();
}

void UIMenu::mouse(float offsetX, float offsetY, float cursorX, float cursorY, bool* click) {
    if (!enter("UIMenu::mouse")) return;
    for (const std::string& childName : elements)
        if (UIElement* child = UI_FindElement(childName))
            child->mouse(offsetX + location.x, offsetY + location.y, cursorX, cursorY, click);
    leave();
}

void UIMenu::reset() {
    if (!enter("UIMenu::reset")) return;
    for (const std::string& childName : elements)
        if (UIElement* child = UI_FindElement(childName)) child->reset();
    leave();
}
