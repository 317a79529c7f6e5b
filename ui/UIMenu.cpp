// A menu: children by name and an optional background. Keys: "background", "element".
#include "shell/console.h"
#include "ui/ui_local.h"
#include "vok/base/Log.h"
#include "vok/video/Texture2D.h"

namespace {

// Indexed by the Operation passed to enter, so the order must follow that enum.
const char* const kOperationNames[] = {"UIMenu::draw", "UIMenu::mouse", "UIMenu::reset"};

// Per operation: menus being walked by it, one inside the other.
int menuDepth[UIMenu::kOperations] = {};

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
        // The child's parent then names this menu, so its deactivate closes this menu.
        if (child && !name_.empty()) child->setProperty("parent", name_);
        elements.push_back(value);
    }
}

// Refuses when this menu is already inside the same operation (it holds itself directly or through
// its children) or when the depth limit is reached. The warning is logged once per menu and
// operation. Each successful enter must be matched by leave.
bool UIMenu::enter(Operation op) {
    if (active_[op] || menuDepth[op] >= kMaxMenuDepth) {
        if (!warned_[op]) {
            vok::base::log(kOperationNames[op], vok::base::LOG_WARNING)
                << "menu \"" << name_ << "\" " << (active_[op] ? "holds itself" : "is nested too deep") << "; skipped\n";
            warned_[op] = true;
        }
        return false;
    }
    active_[op] = true;
    ++menuDepth[op];
    return true;
}

void UIMenu::leave(Operation op) {
    active_[op] = false;
    --menuDepth[op];
}

void UIMenu::draw(float offsetX, float offsetY) {
    if (!enter(Draw)) return;
    if (backgroundTexture) C_DrawImage(backgroundTexture, nullptr, location, 0);
    for (const std::string& childName : elements)
        if (UIElement* child = UI_FindElement(childName)) child->draw(offsetX + location.x, offsetY + location.y);
    leave(Draw);
}

void UIMenu::mouse(float offsetX, float offsetY, float cursorX, float cursorY, bool* click) {
    if (!enter(Mouse)) return;
    for (const std::string& childName : elements)
        if (UIElement* child = UI_FindElement(childName))
            child->mouse(offsetX + location.x, offsetY + location.y, cursorX, cursorY, click);
    leave(Mouse);
}

void UIMenu::reset() {
    if (!enter(Reset)) return;
    for (const std::string& childName : elements)
        if (UIElement* child = UI_FindElement(childName)) child->reset();
    leave(Reset);
}
