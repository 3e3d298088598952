#pragma once

#include "kestrane/services/rest/RestRequest.hpp"

namespace kestrane {

// Every operation ends in exactly one of its callbacks, unless it throws before anything is sent. With
// async the call returns at once and the callback runs on the one REST worker thread (it must not
// throw there); otherwise the callback has run when the call returns.
class IRestClient {
public:
    virtual ~IRestClient() = default;
    virtual void get(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                     bool async) = 0;
    virtual void put(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                     bool async) = 0;
    virtual void post(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                      bool async) = 0;
    virtual void patch(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                       bool async) = 0;
    virtual void remove(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                        bool async) = 0;
};

}  // namespace kestrane
