/*
 * Holds the subviews of a list cell, each in a shared pointer that stays null until its setter is
 * called, so readers must check before use.
 */
#include "app/Bubble.h"

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

// The getters return a reference to the member itself, so a later setter call changes what the
// reference shows; copy the pointer to keep the old view.
const std::shared_ptr<UIImageView>& Bubble::thumbView() const { return thumbView_; }
void Bubble::setThumbView(std::shared_ptr<UIImageView> view) { thumbView_ = std::move(view); }

const std::shared_ptr<UILabel>& Bubble::typeLabel() const { return typeLabel_; }
void Bubble::setTypeLabel(std::shared_ptr<UILabel> label) { typeLabel_ = std::move(label); }

const std::shared_ptr<UILabel>& Bubble::infoLabel() const { return infoLabel_; }
void Bubble::setInfoLabel(std::shared_ptr<UILabel> label) { infoLabel_ = std::move(label); }

const std::shared_ptr<UIButton>& Bubble::linkButton() const { return linkButton_; }
void Bubble::setLinkButton(std::shared_ptr<UIButton> button) { linkButton_ = std::move(button); }

const std::shared_ptr<UILabel>& Bubble::savedInLabel() const { return savedInLabel_; }
void Bubble::setSavedInLabel(std::shared_ptr<UILabel> label) { savedInLabel_ = std::move(label); }
