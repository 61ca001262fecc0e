/*
 * Builds the library window's search item. It creates an LXSearchField and takes the results
 * controller from the interface registry, or a plain controller when the registry answers none. It
 * hands that controller the field, makes it the field's action target and text delegate, and puts
 * it as content in a transient popover that the field owns and delegates. setLibrary later passes
 * the library on to the controller when it adopts LXLibraryClient.
 */
#include "app/LXSearchToolbarItem.h"

#include "app/LXSearchField.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/TextFieldDelegate.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/Bundle.h"

LXSearchToolbarItem::LXSearchToolbarItem() : appkit::SearchToolbarItem(identifier) {
    setToolTip(foundation::Bundle::localizedString("Search Library"));
    auto *field = new LXSearchField;
    setSearchField(field);

    // The registry answers nullptr when no class is registered under the name. The plain
    // controller keeps the target, delegate and popover content from ever being null.
    searchResultsViewController_ =
        appkit::InterfaceRegistry::shared().instantiate<appkit::ViewController>(searchResultsClassName);
    if (searchResultsViewController_ == nullptr)
        searchResultsViewController_ = std::make_shared<appkit::ViewController>();
    // Only a controller that adopts LXSearchFieldClient learns the field; a plain controller does
    // not.
    if (auto *client = dynamic_cast<LXSearchFieldClient *>(searchResultsViewController_.get()))
        client->setSearchField(field);

    field->setTarget(searchResultsViewController_.get());
    field->setAction("performSearch:");
    // When the controller does not adopt TextFieldDelegate, the cast yields nullptr and the field
    // gets no delegate.
    field->setDelegate(dynamic_cast<appkit::TextFieldDelegate *>(searchResultsViewController_.get()));

    std::shared_ptr<appkit::Popover> popover = appkit::Popover::make();
    popover->setBehavior(appkit::PopoverBehavior::transient);
    // The field, as the popover's delegate, answers popoverShouldClose and so decides what a close
    // does to its text.
    popover->setDelegate(field);
    popover->setContentViewController(searchResultsViewController_);
    field->setPopover(std::move(popover));
}

LXSearchToolbarItem::~LXSearchToolbarItem() = default;

void LXSearchToolbarItem::setLibrary(std::shared_ptr<LXLibrary> library) {
    library_ = std::move(library);
    // The item keeps its own copy of the library even when the controller is not an
    // LXLibraryClient.
    if (auto *client = dynamic_cast<LXLibraryClient *>(searchResultsViewController_.get()))
        client->setLibrary(library_);
}

LXSearchField *LXSearchToolbarItem::libraryField() const {
    return dynamic_cast<LXSearchField *>(searchField());
}

void registerSearchToolbarItem(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXSearchToolbarItem", [] { return std::make_shared<LXSearchToolbarItem>(); });
}
